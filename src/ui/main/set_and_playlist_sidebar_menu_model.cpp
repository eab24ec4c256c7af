/*
 * Moves a dropped track by rewriting two fields of its document, and holds the drag-over mark that
 * the sidebar rows read. A move checks its paths first, then starts a store update, and the rest
 * happens in that update's callback. The callback reports through the shared snack bar and the
 * caller's function, so the result doesn't depend on this model still existing.
 */
#include "set_and_playlist_sidebar_menu_model.h"

#include "core/auth/firebase_auth_manager.h"
#include "snackbar/snack_bar_controller.h"
#include "theme/loomkit_theme.h"
#include "track_drag.h"

#include <QDateTime>
#include <QJSValue>
#include <QPointer>

#include <cmath>

namespace tc::ui {

void SetAndPlaylistSidebarMenuModel::setDragOverPlaylistRef(const QString& path) {
    // An unchanged path emits nothing, so repeated hover events over one row don't re-run the
    // bindings.
    if (path == m_dragOverPlaylistRef)
        return;
    m_dragOverPlaylistRef = path;
    emit dragOverPlaylistRefChanged();
}

void SetAndPlaylistSidebarMenuModel::moveTrack(const QString& trackPath,
                                               const QString& playlistPath,
                                               const QString& playlistName,
                                               const QJSValue& done) {
    auto* auth = FirebaseAuthManager::instance();
    const auto track =
        TrackDrag::isTrackPath(trackPath) ? DocumentReference::tryParse(trackPath) : std::nullopt;
    const auto playlist = DocumentReference::tryParse(playlistPath);
    const auto finish = [done](bool ok) {
        // With the default argument `done` is an undefined value, which isn't callable, so the
        // result is dropped. The call is made on a copy because the captured value is const inside
        // the lambda.
        if (done.isCallable())
            QJSValue(done).call({QJSValue(ok)});
    };
    // A missing auth manager, a path outside "tracks/<id>" or a playlist path that doesn't parse
    // ends here, before any write, and `done` gets false at once.
    if (!auth || !track || !playlist) {
        finish(false);
        return;
    }
    // Dividing by 1000.0 keeps the fraction for rounding: 1700000000600 ms gives 1700000000.6,
    // stored as 1700000001.0.
    const double order =
        std::round(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    QPointer<SetAndPlaylistSidebarMenuModel> self(this);
    auth->store().update(*track,
                         ValueMap{{QStringLiteral("playlist_ref"), Value(*playlist)},
                                  {QStringLiteral("order"), Value(order)}},
                         this,
                         [self, playlistName, finish](const Status& written) {
                             if (!written) {
                                 finish(false);
                                 return;
                             }
                             auto& theme = LoomkitTheme::instance();
                             SnackBarController::instance().show(
                                 QStringLiteral("Track is moved to ") + playlistName,
                                 theme.tertiary(),
                                 4000,
                                 true,
                                 theme.primaryText());
                             // The sidebar may be gone when the write completes, so the guarded
                             // pointer is tested before the mark is cleared.
                             if (self)
                                 self->setDragOverPlaylistRef(QString());
                             finish(true);
                         });
}

} // namespace tc::ui
