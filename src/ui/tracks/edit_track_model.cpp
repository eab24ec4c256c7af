/*
 * Reads a track's name into the form and writes renames and soft deletes back as field updates.
 * save() and softDelete() both go through updateTrack(), which adds who made the change and when,
 * and settle() turns the write's outcome into the promise's result. The loaded flag guards the
 * name: the first successful read sets it, and a later answer that finds it set leaves the text
 * alone.
 */
#include "edit_track_model.h"

#include "core/auth/firebase_auth_manager.h"
#include "core/records/tracks_record.h"
#include "library/js_deferred.h"

#include <QPointer>

namespace tc::ui {

namespace {

// Settles `deferred` by the outcome of a write.
std::function<void(Status)> settle(JsDeferred deferred) {
    return [deferred](const Status& outcome) mutable {
        if (outcome)
            deferred.resolve(true);
        else
            deferred.reject(outcome.error().message);
    };
}

} // namespace

void EditTrackModel::load() {
    FirebaseAuthManager* auth = FirebaseAuthManager::instance();
    const std::optional<DocumentReference> reference = DocumentReference::tryParse(m_trackPath);
    if (auth == nullptr || !reference)
        return;
    QPointer<EditTrackModel> self(this);
    TracksRecord::getDocumentOnce(
        auth->store(), *reference, this, [self](const Result<TracksRecord>& track) {
            // The flag is tested when an answer arrives, not when a read starts. Two load() calls
            // may therefore both be in flight, and the second answer stops here.
            if (!self || !track || self->m_loaded)
                return;
            self->loadNameText(track->trackName());
            self->m_loaded = true;
            emit self->loadedChanged();
        });
}

void EditTrackModel::updateTrack(ValueMap fields,
                                 const QString& userKey,
                                 const QString& timeKey,
                                 std::function<void(Status)> done) {
    FirebaseAuthManager* auth = FirebaseAuthManager::instance();
    const std::optional<DocumentReference> user =
        auth != nullptr ? auth->currentUserReference() : std::nullopt;
    const std::optional<DocumentReference> reference = DocumentReference::tryParse(m_trackPath);
    // Both failed checks report through done before this method returns, so the caller's promise
    // is rejected instead of staying pending. With nobody signed in and a malformed path, the
    // sign-in error is the one reported.
    if (!user) {
        done(Error{ErrorCode::Unauthenticated, QStringLiteral("Nobody is signed in.")});
        return;
    }
    if (!reference) {
        done(Error{ErrorCode::InvalidArgument,
                   QStringLiteral("\"%1\" is not a document path.").arg(m_trackPath)});
        return;
    }
    fields.insert(userKey, *user);
    fields.insert(timeKey, Value::serverTimestamp());
    auth->store().update(*reference, std::move(fields), this, std::move(done));
}

QJSValue EditTrackModel::save() {
    JsDeferred deferred(this);
    const QJSValue promise = deferred.promise();
    if (!validateForm()) {
        deferred.resolveNull();
        return promise;
    }
    updateTrack(ValueMap{{QStringLiteral("track_name"), nameText()}},
                QStringLiteral("updated_by"),
                QStringLiteral("updated_at"),
                settle(deferred));
    return promise;
}

QJSValue EditTrackModel::softDelete() {
    JsDeferred deferred(this);
    const QJSValue promise = deferred.promise();
    // The form is not validated here, so an empty name field does not block a delete.
    updateTrack(ValueMap{{QStringLiteral("is_deleted"), true}},
                QStringLiteral("deleted_by"),
                QStringLiteral("deleted_at"),
                settle(deferred));
    return promise;
}

void EditTrackModel::disposeModel() {
    // The view is going: the name's controller is dropped without notifying.
    m_loaded = false;
}

} // namespace tc::ui
