// The store case table that the embedded store passes, run against the
// hosted store with its cache on this machine, on the emulators under
// deploy/firestore.rules, each user signed in with a real token.

#include "cached_emulator_store.h"
#include "support/store/document_store_cases.h"

#include <set>

namespace tc::testing {
namespace {

// The cases the hosted store leaves out, for the same reasons
// (tests/hosted/store/hosted_store_cases_test.cpp, docs/hosted/store.md).
const std::set<std::string>& casesLeftOut() {
    static const std::set<std::string> names{
        "Query_FiltersWithAnOrderNeedADeclaredIndex",
        "Write_ServerTimestampIsOneCommitTime",
        "Live_FailingQueryEndsWithOneError",
        "Live_MarkerStreamEndsWhenTheTrackIsNoLongerShared",
    };
    return names;
}

std::vector<StoreCase> cachedCases() {
    std::vector<StoreCase> cases;
    for (StoreCase& c : documentStoreCases()) {
        if (!casesLeftOut().contains(c.name))
            cases.push_back(std::move(c));
    }
    return cases;
}

StoreFactory cachedStore() {
    return {"Cached",
            [](const QString& dir,
               std::function<std::optional<QString>()> uid) -> std::unique_ptr<DocumentStore> {
                const EmulatorEnv env = EmulatorEnv::read();
                if (!env.firestoreHost.isEmpty() && !env.authHost.isEmpty()) {
                    EXPECT_TRUE(FirestoreAdmin(env).reset());
                }
                return std::make_unique<CachedEmulatorStore>(
                    env, dir + QStringLiteral("/cache"), std::move(uid));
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
                         ::testing::Combine(::testing::Values(cachedStore()),
                                            ::testing::ValuesIn(cachedCases())),
                         DocumentStoreCases::name);

} // namespace
} // namespace tc::testing
