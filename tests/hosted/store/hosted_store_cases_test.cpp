// The store case table that the embedded store passes, run against the hosted
// store on the Firestore emulator under deploy/firestore.rules, each user
// signed in with a real token from the identity emulator.

#include "emulator_store.h"
#include "hosted/store/hosted_document_store.h"
#include "support/store/document_store_cases.h"

#include <set>

namespace tc::testing {
namespace {

// The cases that cannot pass here, each with its reason (docs/hosted/store.md
// lists them too).
const std::set<std::string>& casesLeftOut() {
    static const std::set<std::string> names{
        // The emulator does not enforce composite indexes: the query runs.
        // (The service refuses it with failed-precondition and the index's
        // link, which the store passes on.)
        "Query_FiltersWithAnOrderNeedADeclaredIndex",
        // The service's server time is the request's time (milliseconds on
        // the service), not the commit's update time, so the two differ; the
        // rest of the case runs in hosted_store_test.cpp.
        "Write_ServerTimestampIsOneCommitTime",
        // The same missing index, for a live query: the emulator runs it.
        "Live_FailingQueryEndsWithOneError",
        // The emulator does not end an open live query whose documents the
        // rules stop allowing after a write: once bob takes alice out of the
        // track's read_allowed, nothing at all arrives on the stream (no
        // target change, no removal; watched for 10 s). The service ends the
        // query with permission-denied, as the embedded store does.
        "Live_MarkerStreamEndsWhenTheTrackIsNoLongerShared",
    };
    return names;
}

std::vector<StoreCase> hostedCases() {
    std::vector<StoreCase> cases;
    for (StoreCase& c : documentStoreCases()) {
        if (!casesLeftOut().contains(c.name))
            cases.push_back(std::move(c));
    }
    return cases;
}

StoreFactory hostedStore() {
    return {"Hosted",
            [](const QString&,
               std::function<std::optional<QString>()> uid) -> std::unique_ptr<DocumentStore> {
                const EmulatorEnv env = EmulatorEnv::read();
                if (env.firestoreHost.isEmpty() || env.authHost.isEmpty())
                    return std::make_unique<EmulatorStore>(env, std::move(uid)); // the case skips
                EXPECT_TRUE(FirestoreAdmin(env).reset());
                return std::make_unique<EmulatorStore>(env, std::move(uid));
            },
            300};
}

TEST_P(DocumentStoreCases, Behaves) {
    const EmulatorEnv env = EmulatorEnv::read();
    TC_REQUIRE_FIRESTORE_EMULATOR(env);
    TC_REQUIRE_AUTH_EMULATOR(env);
    runCase();
}

INSTANTIATE_TEST_SUITE_P(Store,
                         DocumentStoreCases,
                         ::testing::Combine(::testing::Values(hostedStore()),
                                            ::testing::ValuesIn(hostedCases())),
                         DocumentStoreCases::name);

} // namespace
} // namespace tc::testing
