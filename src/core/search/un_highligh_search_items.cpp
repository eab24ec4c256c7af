/*
 * Resets the highlight fields in one deferred lambda, with the state as the timer's context
 * object, so the captured reference is not used after the state is destroyed.
 */
#include "core/search/un_highligh_search_items.h"

#include <QTimer>

namespace tc {

void unHighlighSearchItems(LKAppState& state,
                           std::chrono::milliseconds delay,
                           std::function<void()> done) {
    QTimer::singleShot(delay, &state, [&state, done = std::move(done)] {
        state.update([&state] {
            state.setHighlightedTrackDocID(QString());
            state.setHighlightedSetDocID(QString());
            state.setHighlightedPlaylistDocID(QString());
            state.setHighlightedTrackPositionY(-1);
        });
        // Calling an empty std::function would throw.
        if (done) {
            done();
        }
    });
}

} // namespace tc
