/*
 * Loads a playlist's name and its ordered tracks, and writes a new order after a drop. load()
 * starts two independent reads, so the name and the tracks may arrive in either order. reorder()
 * works on the rows left by the last successful track read, and once the write answers it calls
 * loadTracks() on success and failure alike, so new rows come from the store and not from the
 * drop. Answers reach the model through a QPointer and do nothing once it is gone.
 */
#include "reorder_tracks_model.h"

#include "core/app/lk_app_state.h"
#include "core/auth/firebase_auth_manager.h"
#include "core/records/playlists_record.h"
#include "core/records/record_queries.h"
#include "core/records/reorder_tracks.h"
#include "library/js_deferred.h"
#include "snackbar/snack_bar_controller.h"

#include <QPointer>

namespace tc::ui {

ReorderTracksModel::ReorderTracksModel(QObject* parent)
    : LoomkitModel(parent),
      m_tracks(new ReorderTrackList(this)) {}

QString ReorderTracksModel::failureMessage(const QString& reason) {
    return QStringLiteral("The new order could not be saved: %1").arg(reason);
}

QString ReorderTracksModel::playlistPath() const {
    if (!m_playlistPath.isEmpty())
        return m_playlistPath;
    const QString selected = LKAppState::instance().CurrentSelectedPlaylistDocID();
    // An explicit path wins over the selection. Otherwise a selected ID "abc" gives
    // "playlists/abc", and no selection gives an empty string instead of a bare "playlists/".
    return selected.isEmpty() ? QString() : QStringLiteral("playlists/") + selected;
}

void ReorderTracksModel::setPlaylistPath(const QString& path) {
    if (path == m_playlistPath)
        return;
    m_playlistPath = path;
    emit playlistPathChanged();
}

std::optional<DocumentReference> ReorderTracksModel::playlistReference() const {
    return DocumentReference::tryParse(playlistPath());
}

void ReorderTracksModel::setReordering(bool value) {
    if (value == m_isReordering)
        return;
    m_isReordering = value;
    emit isReorderingChanged();
}

void ReorderTracksModel::setTracksLoaded(bool value) {
    if (value == m_tracksLoaded)
        return;
    m_tracksLoaded = value;
    emit tracksLoadedChanged();
}

void ReorderTracksModel::load() {
    FirebaseAuthManager* auth = FirebaseAuthManager::instance();
    const std::optional<DocumentReference> playlist = playlistReference();
    if (auth != nullptr && playlist) {
        QPointer<ReorderTracksModel> self(this);
        PlaylistsRecord::getDocumentOnce(
            auth->store(), *playlist, this, [self](const Result<PlaylistsRecord>& record) {
                if (!self || !record)
                    return;
                self->m_playlistName = record->playlistName();
                self->m_playlistLoaded = true;
                emit self->playlistChanged();
            });
    }
    // Runs even when no playlist could be resolved, because it also clears tracksLoaded and makes
    // older reads stale.
    loadTracks();
}

void ReorderTracksModel::loadTracks() {
    FirebaseAuthManager* auth = FirebaseAuthManager::instance();
    const std::optional<DocumentReference> playlist = playlistReference();
    setTracksLoaded(false);
    // Raised before the early return, so even a call that cannot query outdates the reads still
    // under way. After two calls the counter is 2, and the first read's answer, which carries 1,
    // is dropped whichever arrives first.
    const quint64 read = ++m_tracksRead;
    if (auth == nullptr || !playlist)
        return;
    const QString uid = auth->currentUserUid();
    QPointer<ReorderTracksModel> self(this);
    queryTracksRecordOnce(
        auth->store(),
        [playlist = *playlist, uid](Query query) {
            return query.whereEqualTo(QStringLiteral("playlist_ref"), playlist)
                .whereEqualTo(QStringLiteral("is_deleted"), false)
                .whereArrayContains(QStringLiteral("read_allowed"), uid)
                .orderBy(QStringLiteral("order"));
        },
        this,
        [self, read](Result<std::vector<TracksRecord>> tracks) {
            // When the latest read fails, the previous rows stay in the list while tracksLoaded
            // remains false.
            if (!self || read != self->m_tracksRead || !tracks)
                return;
            self->m_tracks->reset(std::move(tracks).value());
            self->setTracksLoaded(true);
        });
}

QJSValue ReorderTracksModel::reorder(int oldIndex, int newIndex) {
    JsDeferred deferred(this);
    const QJSValue promise = deferred.promise();
    FirebaseAuthManager* auth = FirebaseAuthManager::instance();
    if (m_isReordering || auth == nullptr) {
        deferred.resolveNull();
        return promise;
    }
    setReordering(true);
    QPointer<ReorderTracksModel> self(this);
    reorderTracks(auth->store(),
                  m_tracks->tracks(),
                  oldIndex,
                  newIndex,
                  this,
                  [self, deferred](const Status& outcome) mutable {
                      if (!self)
                          return;
                      // Cleared before the promise resolves, so a handler waiting on the promise
                      // can start the next reorder.
                      self->setReordering(false);
                      self->loadTracks();
                      if (!outcome)
                          SnackBarController::instance().show(
                              failureMessage(outcome.error().message));
                      // A failed write resolves with false and does not reject; the reason goes
                      // only to the snack bar.
                      deferred.resolve(outcome.ok());
                  });
    return promise;
}

} // namespace tc::ui
