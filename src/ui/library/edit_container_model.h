#pragma once

#include "core/schema/enums/enums.h"
#include "core/store/document_store.h"
#include "core/values/document_reference.h"
#include "name_form_model.h"

#include <QJSValue>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace tc::ui {

// What the edit set and edit playlist dialogs share: reading the document,
// renaming it and deleting it (softly).
//
// load() reads the document once. The first successful read creates the
// name's controller (`loaded` turns true) holding the name read ("" when
// absent); later reads only update `loadedName`, the name the audit entry
// records as the value before, so the user's typing is kept. A failed read
// changes nothing (the view keeps its spinner).
//
// save(byButton): validate the form (an invalid name stops here), then the
// update {name key: the text, "updated_by": the user, "updated_at": server
// timestamp} and, by the button only, the audit entry (new name after, the
// loaded name before), in the order the subclass gives; each awaited, a
// failure ends the sequence there. Enter writes no audit entry.
//
// softDelete(): the update {"is_deleted": true, "deleted_by": the user,
// "deleted_at": server timestamp}; nothing else.
//
// save and softDelete return a promise: resolved with true once done, with
// null when nothing was started, rejected with the failed step's message.
class EditContainerModel : public NameFormModel {
    Q_OBJECT
    QML_ANONYMOUS
    // The edited document ("sets/ID" or "playlists/ID").
    Q_PROPERTY(QString documentPath MEMBER m_documentPath NOTIFY documentPathChanged)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    Q_PROPERTY(QString loadedName READ loadedName NOTIFY loadedNameChanged)

public:
    using NameFormModel::NameFormModel;

    bool isLoaded() const { return m_loaded; }
    const QString& loadedName() const { return m_loadedName; }

    Q_INVOKABLE void load();
    Q_INVOKABLE QJSValue save(bool byButton);
    Q_INVOKABLE QJSValue softDelete();

signals:
    void documentPathChanged();
    void loadedChanged();
    void loadedNameChanged();

protected:
    virtual CollectionName auditCollectionName() const = 0;
    // The stored key of the name: "set_name" or "playlist_name".
    virtual QString nameKey() const = 0;
    // Whether the audit entry is written before the update (sets) or after
    // it (playlists).
    virtual bool auditsBeforeUpdate() const = 0;
    // Reads the document's name through its record type ("" when absent).
    virtual void readName(DocumentStore& store,
                          const DocumentReference& reference,
                          std::function<void(Result<QString>)> done) = 0;
    // Releases the name's controller.
    void disposeModel() override;

private:
    std::optional<DocumentReference> documentReference() const;
    // Updates the edited document with `fields` plus the user under
    // `userKey` and the server timestamp under `timeKey`.
    void updateDocument(ValueMap fields,
                        const QString& userKey,
                        const QString& timeKey,
                        std::function<void(Status)> done);

    QString m_documentPath;
    QString m_loadedName;
    bool m_loaded = false;
};

} // namespace tc::ui
