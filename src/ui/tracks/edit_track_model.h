#pragma once

#include "core/store/document_store.h"
#include "core/values/document_reference.h"
#include "library/name_form_model.h"

#include <QJSValue>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace tc::ui {

// The "Edit Track" dialog's model: renames the track at `trackPath` or
// deletes it softly. Nothing here writes an audit entry.
//
// load() reads the track once. The first successful read fills the name
// (`loaded` turns true; "" when the track has no name); later reads change
// nothing, so the user's typing is kept. A failed read changes nothing (the
// view keeps its spinner).
//
// save(): validate the form (an empty name stops here and the field shows
// its error state), then one update {"track_name": the text as typed,
// "updated_by": the signed-in user, "updated_at": server timestamp}.
//
// softDelete(): one update {"is_deleted": true, "deleted_by": the user,
// "deleted_at": server timestamp}; the markers and the audio file stay.
//
// Both return a promise: resolved with true once written, with null when
// nothing was started, rejected with the store's message.
class EditTrackModel : public NameFormModel {
    Q_OBJECT
    QML_ELEMENT
    // The track's document path ("tracks/ID").
    Q_PROPERTY(QString trackPath MEMBER m_trackPath NOTIFY trackPathChanged)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)

public:
    using NameFormModel::NameFormModel;

    bool isLoaded() const { return m_loaded; }

    Q_INVOKABLE void load();
    Q_INVOKABLE QJSValue save();
    Q_INVOKABLE QJSValue softDelete();

signals:
    void trackPathChanged();
    void loadedChanged();

protected:
    void disposeModel() override;

private:
    // Updates the track with `fields` plus the signed-in user under `userKey`
    // and the server timestamp under `timeKey`.
    void updateTrack(ValueMap fields,
                     const QString& userKey,
                     const QString& timeKey,
                     std::function<void(Status)> done);

    QString m_trackPath;
    bool m_loaded = false;
};

} // namespace tc::ui
