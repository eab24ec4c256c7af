// What the hosted store shows on the emulator where the service's behaviour
// is its own: the server time of a commit.

#include "emulator_store.h"
#include "support/store/store_case_library.h"

#include <gtest/gtest.h>

namespace tc::testing {
namespace {

using namespace library;

TEST(HostedStoreOnEmulator, ServerTimestampIsOneTimeForTheWholeCommit) {
    const EmulatorEnv env = EmulatorEnv::read();
    TC_REQUIRE_FIRESTORE_EMULATOR(env);
    TC_REQUIRE_AUTH_EMULATOR(env);
    ASSERT_TRUE(FirestoreAdmin(env).reset());
    StoreHarness h;
    EmulatorStore store(env, h.uidProvider());
    h.attach(&store, 0);
    h.signIn(q("alice"));

    // The emulator runs on this machine: its clock is ours, give or take a
    // second.
    const Timestamp before =
        Timestamp::fromMicroseconds(Timestamp::now().microseconds() - 1'000'000);
    WriteBatch batch;
    batch.set(ref("users/alice"),
              {{q("created_at"), Value::serverTimestamp()},
               {q("meta"), ValueMap{{q("at"), Value::serverTimestamp()}, {q("kept"), 1}}}});
    batch.set(ref("users/alice/user_audit_logs/l"), {{q("at"), Value::serverTimestamp()}});
    ASSERT_TRUE(h.commit(std::move(batch)));
    auto user = h.get(ref("users/alice"));
    auto log = h.get(ref("users/alice/user_audit_logs/l"));
    ASSERT_TRUE(user && log);
    const Value at = user->data.value(q("created_at"));
    ASSERT_TRUE(at.is(Value::Type::Timestamp)) << at.debugString().toStdString();
    EXPECT_GE(at.toTimestamp(), before);
    EXPECT_EQ(user->data.value(q("meta")).toMap(), (ValueMap{{q("at"), at}, {q("kept"), 1}}));
    EXPECT_EQ(log->data.value(q("at")), at);

    // An update's server time is its own commit's, later; the rest stays.
    ASSERT_TRUE(h.update(ref("users/alice"), {{q("meta.at"), Value::serverTimestamp()}}));
    auto updated = h.get(ref("users/alice"));
    ASSERT_TRUE(updated);
    const ValueMap meta = updated->data.value(q("meta")).toMap();
    EXPECT_GT(meta.value(q("at")).toTimestamp(), at.toTimestamp());
    EXPECT_EQ(meta.value(q("kept")), Value(1));
    EXPECT_EQ(updated->data.value(q("created_at")), at);
}

} // namespace
} // namespace tc::testing
