#pragma once

#include "core/schema/enums/enums.h"
#include "core/values/document_reference.h"
#include "core/values/value.h"
#include "name_form_model.h"

#include <QJSValue>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// The creation shared by the new set and new playlist dialogs.
//
// create(byButton) runs, as one sequence with every write awaited:
// 1. validate the form; an invalid name stops here (nothing is written);
// 2. write the new document (generated id) whole: the subclass's fields plus
//    "created_at"/"updated_at" = server timestamp and "read_allowed"/
//    "write_allowed" = [the signed-in uid];
// 3. keep the record built locally from the same data (the local time in
//    place of the server timestamps) as created by the button or by Enter;
// 4. by the button only: the audit entry (the name as value after, no value
//    before);
// 5. the subclass's afterCreated (the playlist dialog selects the playlist).
// A failed step ends the sequence there. One creation runs at a time, however
// it was started (button or Enter): a call while one runs does nothing, and so
// does a call after a creation completed (the dialog is closing).
class NewContainerModel : public NameFormModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool creating READ isCreating NOTIFY creatingChanged)

public:
    using NameFormModel::NameFormModel;

    bool isCreating() const { return m_creating; }

    // A promise: resolved with the new record ({path, id, name}) when the
    // sequence completed; with null when nothing was started (invalid name,
    // a creation running or done); rejected with the failed step's message.
    Q_INVOKABLE QJSValue create(bool byButton);

signals:
    void creatingChanged();

protected:
    virtual CollectionReference collection() const = 0;
    virtual CollectionName auditCollectionName() const = 0;
    // The stored key of the name: "set_name" or "playlist_name".
    virtual QString nameKey() const = 0;
    // The record-type fields of the new document (no timestamps, no access
    // lists); none when the document cannot be made (the reason in *error).
    virtual std::optional<ValueMap>
    documentFields(const QString& name, const DocumentReference& user, QString* error) const = 0;
    // Keeps the written record (data without server timestamps).
    virtual void
    keepRecord(const DocumentReference& reference, const ValueMap& data, bool byButton) = 0;
    virtual void afterCreated(const DocumentReference& reference) { Q_UNUSED(reference) }

private:
    void setCreating(bool creating);

    bool m_creating = false;
    bool m_created = false;
};

} // namespace tc::ui
