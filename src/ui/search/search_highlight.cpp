/*
 * Clears a search hit's highlight after a delay, provided the app state still shows that hit. The
 * comparison is made when the timer fires: if track t1 was opened and t2 replaced it a second
 * later, t1's timer finds t2 and leaves it alone.
 */
#include "search_highlight.h"

#include <QTimer>
#include <QVariantMap>

namespace tc::ui {

void clearOwnHighlightLater(LKAppState& state,
                            SearchHitHighlight own,
                            std::chrono::milliseconds delay) {
    QTimer::singleShot(delay, Qt::PreciseTimer, &state, [&state, own = std::move(own)] {
        state.update([&state, &own] {
            // An empty id marks a kind this hit did not set, so its field is skipped.
            if (!own.setId.isEmpty() && state.HighlightedSetDocID() == own.setId)
                state.setHighlightedSetDocID(QString());
            if (!own.playlistId.isEmpty() && state.HighlightedPlaylistDocID() == own.playlistId)
                state.setHighlightedPlaylistDocID(QString());
            if (!own.trackId.isEmpty() && state.HighlightedTrackDocID() == own.trackId) {
                state.setHighlightedTrackDocID(QString());
                state.setHighlightedTrackPositionY(-1);
            }
        });
    });
}

void SearchHighlight::clearLater(const QVariantMap& own) {
    // A key missing from the map yields an empty string, which leaves that kind untouched.
    clearOwnHighlightLater(LKAppState::instance(),
                           {own.value(QStringLiteral("setId")).toString(),
                            own.value(QStringLiteral("playlistId")).toString(),
                            own.value(QStringLiteral("trackId")).toString()});
}

} // namespace tc::ui
