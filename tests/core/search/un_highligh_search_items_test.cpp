/*
 * Checks the delayed clearing of the highlights that an opened search hit leaves in the app state.
 * Each call starts its own wait and returns at once; when the wait ends, the state is cleared,
 * changed is sent and the callback runs. The tests drive the event loop through waitFor and use
 * short real delays, so the gaps between the delays matter.
 */
#include "core/search/un_highligh_search_items.h"
#include "qt_printers.h"
#include "support/store/store_harness.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

namespace tc {
namespace {

using namespace std::chrono_literals;
using tc::testing::waitFor;

void highlight(LKAppState& state) {
    state.setHighlightedTrackDocID(QStringLiteral("t1"));
    state.setHighlightedSetDocID(QStringLiteral("s1"));
    state.setHighlightedPlaylistDocID(QStringLiteral("p1"));
    state.setHighlightedTrackPositionY(240);
}

// An empty id means no highlight; for the position that value is -1, since 0 is a possible
// position.
bool cleared(const LKAppState& state) {
    return state.HighlightedTrackDocID().isEmpty() && state.HighlightedSetDocID().isEmpty() &&
           state.HighlightedPlaylistDocID().isEmpty() && state.HighlightedTrackPositionY() == -1;
}

TEST(UnHighlighSearchItemsTest, ClearsTheFourHighlightsAfterTheDelayAndNotifies) {
    LKAppState state;
    highlight(state);
    int notified = 0;
    bool clearedWhenNotified = false;
    QObject::connect(&state, &LKAppState::changed, [&] {
        ++notified;
        // Records the state at the moment of the signal: listeners must find all four values
        // cleared, not some of them.
        clearedWhenNotified = cleared(state);
    });
    QElapsedTimer elapsed;
    elapsed.start();
    bool done = false;
    unHighlighSearchItems(state, 150ms, [&] { done = true; });
    EXPECT_FALSE(cleared(state)); // returns at once
    ASSERT_TRUE(waitFor([&] { return done; }));
    // Allows 10 ms less than the requested 150 for timer inaccuracy.
    EXPECT_GE(elapsed.elapsed(), 140);
    EXPECT_TRUE(cleared(state));
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(clearedWhenNotified);
}

TEST(UnHighlighSearchItemsTest, EachWaitClearsWhatIsHighlightedWhenItEnds) {
    LKAppState state;
    highlight(state);
    bool first = false;
    bool second = false;
    unHighlighSearchItems(state, 50ms, [&] { first = true; });
    unHighlighSearchItems(state, 250ms, [&] { second = true; });
    ASSERT_TRUE(waitFor([&] { return first; }));
    EXPECT_TRUE(cleared(state));
    // Set after the first wait and before the second ends, so the second has something new to
    // clear.
    state.setHighlightedTrackDocID(QStringLiteral("t2")); // a new hit opened meanwhile
    ASSERT_TRUE(waitFor([&] { return second; }));
    EXPECT_TRUE(cleared(state));
}

TEST(UnHighlighSearchItemsTest, EndsSilentlyWhenTheStateGoesFirst) {
    auto state = std::make_unique<LKAppState>();
    bool done = false;
    unHighlighSearchItems(*state, 20ms, [&] { done = true; });
    state.reset();
    // The second state's wait is longer, 60 ms against 20, so once it ends the first one's time
    // has passed and its callback would have run.
    LKAppState other;
    bool otherDone = false;
    unHighlighSearchItems(other, 60ms, [&] { otherDone = true; });
    ASSERT_TRUE(waitFor([&] { return otherDone; }));
    EXPECT_FALSE(done);
}

} // namespace
} // namespace tc
