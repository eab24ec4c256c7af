/*
 * Tests WatchState alone, with no network: each test feeds it target changes, document changes and
 * existence filters, and checks what comes back. A target has two numbers, the caller's key, used
 * in deliveries and lookups, and the wire id that add() returns, used in the service's messages.
 * Document changes only collect; a snapshot then delivers the targets that are current and whose
 * set differs from the one last delivered. The fixture turns deliveries into short strings for
 * comparison.
 */
#include "hosted/store/listen/watch_state.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace tc::hosted::listen {
namespace {

using Type = WatchState::ChangeType;

// The default updateTime makes repeated calls for one id the same version; a test passes another
// value to make a newer one.
QJsonObject doc(const QString& id, const QString& updateTime = QStringLiteral("t1")) {
    return {{QStringLiteral("name"),
             QStringLiteral("projects/p/databases/(default)/documents/c/") + id},
            {QStringLiteral("updateTime"), updateTime}};
}

// Drives one state the way the stream does and reads back what it delivers.
class WatchStateTest : public ::testing::Test {
protected:
    // A consistent snapshot: each delivery as "key:id,id" or "key:!code".
    QStringList snapshot() {
        // The empty target list together with the read time is what makes this message a snapshot.
        QStringList out;
        for (const auto& d : state.targetChange(Type::NoChange, {}, "", true, std::nullopt))
            out << describe(d);
        return out;
    }
    // Key 7 with documents b and a gives "7:a,b", an empty set gives "7:", and a refused target 1
    // gives "1:!permission-denied". Sorting keeps the order of documents out of the comparison.
    static QString describe(const WatchState::Delivery& d) {
        if (!d.result.ok())
            return QStringLiteral("%1:!%2").arg(d.key).arg(errorCodeName(d.result.error().code));
        QStringList ids;
        for (const QJsonObject& o : d.result.value())
            ids << o.value(QStringLiteral("name")).toString().section(QLatin1Char('/'), -1);
        ids.sort();
        return QStringLiteral("%1:%2").arg(d.key).arg(ids.join(QLatin1Char(',')));
    }
    // Marks one target as current without a token or a read time; its set is delivered only by a
    // later snapshot().
    void current(int wire) { state.targetChange(Type::Current, {wire}, "", false, std::nullopt); }

    WatchState state;
};

TEST_F(WatchStateTest, DeltasAreDeliveredAtSnapshotsOnlyWhenTheSetChanged) {
    const int w = state.add(7);
    // The first list names the wire ids whose set now holds the document, the second those that it
    // has left.
    state.documentChanged(doc(QStringLiteral("a")), {w}, {});
    state.documentChanged(doc(QStringLiteral("b")), {w}, {});
    EXPECT_EQ(snapshot(), QStringList{}) << "not CURRENT yet";
    current(w);
    EXPECT_EQ(snapshot(), QStringList{QStringLiteral("7:a,b")});
    EXPECT_EQ(snapshot(), QStringList{}) << "nothing changed";

    struct Step {
        const char* what;
        std::function<void()> apply;
        QStringList expected;
    };
    // The steps share one state and run in order: {a, b}, then {b}, a newer b, no change, {}, {}
    // again after the reset, {c}, and no change. Exactly one snapshot follows each.
    const std::vector<Step> steps = {
        {"deleted",
         [&] {
             state.documentGone(doc(QStringLiteral("a")).value(QStringLiteral("name")).toString(),
                                {w});
         },
         {QStringLiteral("7:b")}},
        {"updated",
         [&] { state.documentChanged(doc(QStringLiteral("b"), QStringLiteral("t2")), {w}, {}); },
         {QStringLiteral("7:b")}},
        {"same version again",
         [&] { state.documentChanged(doc(QStringLiteral("b"), QStringLiteral("t2")), {w}, {}); },
         {}},
        {"left the query",
         [&] { state.documentChanged(doc(QStringLiteral("b"), QStringLiteral("t3")), {}, {w}); },
         {QStringLiteral("7:")}},
        {"a reset re-sending the same set",
         [&] { state.targetChange(Type::Reset, {w}, "", false, std::nullopt); },
         {}},
        {"a reset with a new set",
         [&] {
             // No CURRENT follows the reset, yet the next snapshot delivers: a reset empties the
             // set but leaves the target current.
             state.targetChange(Type::Reset, {w}, "", false, std::nullopt);
             state.documentChanged(doc(QStringLiteral("c")), {w}, {});
         },
         {QStringLiteral("7:c")}},
        {"another target's document",
         [&] { state.documentChanged(doc(QStringLiteral("d")), {w + 100}, {}); },
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply();
        EXPECT_EQ(snapshot(), step.expected);
    }
}

// The first message lacks a read time and the second names a target, so neither delivers. The
// empty set must still be pending after both, or the final snapshot would have nothing to give.
TEST_F(WatchStateTest, OnlyAGlobalNoChangeWithAReadTimeIsASnapshot) {
    const int w = state.add(1);
    current(w);
    EXPECT_TRUE(state.targetChange(Type::NoChange, {}, "", false, std::nullopt).empty());
    EXPECT_TRUE(state.targetChange(Type::NoChange, {w}, "", true, std::nullopt).empty());
    EXPECT_EQ(snapshot(), QStringList{QStringLiteral("1:")}) << "an empty set is delivered once";
}

TEST_F(WatchStateTest, ResumeTokensArePerTargetOrForAllAndOnlyForCurrentTargets) {
    const int w1 = state.add(1);
    const int w2 = state.add(2);
    const int w3 = state.add(3);
    current(w1);
    current(w2);
    // An empty target list means every target, but only 1 and 2 are current, so 3 gets no token.
    // The next message then replaces the token of 2 alone.
    state.targetChange(Type::NoChange, {}, "all", false, std::nullopt);
    state.targetChange(Type::NoChange, {w2}, "two", false, std::nullopt);
    EXPECT_EQ(state.resumeToken(1), "all");
    EXPECT_EQ(state.resumeToken(2), "two");
    EXPECT_EQ(state.resumeToken(3), "") << "still loading: a resume would skip the rest of its set";
    // One message makes the target current and carries its token, so the token has to be kept
    // although the target was still loading when it arrived.
    state.targetChange(Type::Current, {w3}, "three", false, std::nullopt);
    EXPECT_EQ(state.resumeToken(3), "three");
}

TEST_F(WatchStateTest, ADisagreeingExistenceFilterRebuildsTheTargetUnderANewWireId) {
    const int w = state.add(3);
    state.documentChanged(doc(QStringLiteral("a")), {w}, {});
    state.documentChanged(doc(QStringLiteral("b")), {w}, {});
    state.targetChange(Type::NoChange, {w}, "tok", false, std::nullopt);
    current(w);
    EXPECT_EQ(snapshot(), QStringList{QStringLiteral("3:a,b")});

    // The count matches the two documents held, so there is nothing to do. A count of 1 disagrees,
    // and the returned id is the one to listen under again.
    EXPECT_EQ(state.existenceFilter(w, 2), std::nullopt);
    const std::optional<int> again = state.existenceFilter(w, 1);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, w);
    EXPECT_EQ(state.wireId(3), *again);
    EXPECT_EQ(state.resumeToken(3), "") << "listens again from scratch";

    // Late news about the old wire id is ignored; the new set waits for CURRENT.
    state.documentChanged(doc(QStringLiteral("z")), {w}, {});
    // Key 3 is now reached through the new wire id only, and its set starts empty: a has to be
    // sent again, while b and z must not appear in the end.
    state.documentChanged(doc(QStringLiteral("a")), {*again}, {});
    EXPECT_EQ(snapshot(), QStringList{});
    current(*again);
    EXPECT_EQ(snapshot(), QStringList{QStringLiteral("3:a")});
}

TEST_F(WatchStateTest, ARemoveWithACauseFailsAndForgetsOnlyThatTarget) {
    const int w1 = state.add(1);
    const int w2 = state.add(2);
    current(w1);
    current(w2);
    const auto failed = state.targetChange(
        Type::Remove, {w1}, "", false, Error{ErrorCode::PermissionDenied, QStringLiteral("no")});
    // A failure is returned at once by the message that carries it, without waiting for a
    // snapshot.
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(describe(failed[0]), QStringLiteral("1:!permission-denied"));
    // 0 is the answer for a key that is no longer known.
    EXPECT_EQ(state.wireId(1), 0);
    EXPECT_EQ(snapshot(), QStringList{QStringLiteral("2:")});
    // A removal we asked for (no cause) delivers nothing.
    EXPECT_TRUE(state.targetChange(Type::Remove, {w2}, "", false, std::nullopt).empty());
}

TEST_F(WatchStateTest, AfterALostConnectionTargetsWaitForCurrentAndKeepTheirSets) {
    const int w = state.add(1);
    state.documentChanged(doc(QStringLiteral("a")), {w}, {});
    current(w);
    EXPECT_EQ(snapshot(), QStringList{QStringLiteral("1:a")});

    // The target keeps its wire id and the set it last delivered, but no longer counts as current.
    state.connectionLost();
    // The service answers the re-added target with a reset and the same set
    // (the emulator), and a snapshot before CURRENT.
    state.targetChange(Type::Reset, {w}, "", false, std::nullopt);
    // The reset has emptied the set, so without the wait for CURRENT this would wrongly deliver
    // "1:".
    EXPECT_EQ(snapshot(), QStringList{});
    state.documentChanged(doc(QStringLiteral("a")), {w}, {});
    current(w);
    // The rebuilt set is compared with the one last delivered: a at version t1 both times, so the
    // reset in between makes no difference.
    EXPECT_EQ(snapshot(), QStringList{}) << "no duplicate of an unchanged set";
}

} // namespace
} // namespace tc::hosted::listen
