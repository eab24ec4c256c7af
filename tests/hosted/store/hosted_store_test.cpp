// What the hosted store shows on the emulator where the service's behaviour
// is its own: the server time of a commit; a commit whose connection is lost
// on the way there or back.

#include "emulator_store.h"
#include "support/fixed_token_source.h"
#include "support/loopback_tcp_proxy.h"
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

// Lost before the database had it, the commit goes again on the condition
// that the document is as the store then reads it (the service's own update
// time, or missing); lost after, the store reads the commit's effect and does
// not send it again.
TEST(HostedStoreOnEmulator, ACommitWhoseConnectionIsLostIsAppliedOnce) {
    const EmulatorEnv env = EmulatorEnv::read();
    TC_REQUIRE_FIRESTORE_EMULATOR(env);
    ASSERT_TRUE(FirestoreAdmin(env).reset());
    LoopbackTcpProxy proxy(
        static_cast<quint16>(env.firestoreHost.section(QLatin1Char(':'), -1).toUInt()));
    ASSERT_TRUE(proxy.listen());
    hosted::HostedConfig config;
    config.backend = hosted::BackendKind::Hosted;
    config.projectId = env.projectId;
    config.firestoreEmulatorHost = proxy.host();
    FixedTokenSource owner(q("owner"));
    QNetworkAccessManager network;
    hosted::HostedDocumentStore store(config, owner, network);
    store.setRetryPolicy({20, 40, 100, 3, 4});
    StoreHarness h;
    h.attach(&store, 0);

    struct Row {
        const char* name;
        bool update;
        bool afterForwarding;
        // What the one commit that reached the database required of the
        // document.
        const char* condition;
    };
    int n = 0;
    for (const Row& row :
         {Row{"new document, lost on the way",
              false,
              false,
              R"("currentDocument":{"exists":false})"},
          Row{"new document, answer lost", false, true, nullptr},
          Row{"update, lost on the way", true, false, R"("currentDocument":{"updateTime":")"},
          Row{"update, answer lost", true, true, R"("currentDocument":{"exists":true})"}}) {
        SCOPED_TRACE(row.name);
        const DocumentReference doc(QStringLiteral("sets/s%1").arg(++n));
        if (row.update) {
            ASSERT_TRUE(h.set(doc, {{q("set_name"), "Old"}, {q("order"), 1.0}}));
        }
        const QByteArray marker = QStringLiteral("Rehearsals %1").arg(n).toUtf8();
        proxy.dropNextRequestWith(marker, row.afterForwarding);
        const Status saved = row.update ? h.update(doc,
                                                   {{q("set_name"), QString::fromUtf8(marker)},
                                                    {q("updated_at"), Value::serverTimestamp()}})
                                        : h.set(doc,
                                                {{q("set_name"), QString::fromUtf8(marker)},
                                                 {q("created_at"), Value::serverTimestamp()}});
        ASSERT_TRUE(saved) << saved.error().toString().toStdString();
        const QList<QByteArray> commits = proxy.forwardedWith(marker);
        ASSERT_EQ(commits.size(), 1);
        if (row.condition)
            EXPECT_TRUE(commits.first().contains(row.condition)) << commits.first().constData();
        else
            EXPECT_FALSE(commits.first().contains("currentDocument"))
                << commits.first().constData();
        auto stored = h.get(doc);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->data.value(q("set_name")), Value(QString::fromUtf8(marker)));
        EXPECT_EQ(stored->data.contains(q("order")), row.update);
    }
}

} // namespace
} // namespace tc::testing
