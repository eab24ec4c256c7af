#pragma once

#include <QString>

#include <optional>

namespace tc::testing {

// The local stack ctest started for this run (scripts/hosted-emulators.sh
// writes its addresses to the file TUNECRATE_EMULATOR_ENV names, and its
// search keys to secrets.env beside it).
struct EmulatorEnv {
    QString projectId;     // the emulators' project ("demo-tunecrate")
    QString firestoreHost; // "127.0.0.1:port", empty when not running
    QString authHost;      // "127.0.0.1:port", empty when not running
    QString functionsHost; // "127.0.0.1:port", empty when not running
    QString searchHost;    // the search stand-in, "http://127.0.0.1:port"
    QString searchAppId;
    QString storageUrl;     // the storage stand-in, "http://127.0.0.1:port/v0"
    QString searchWriteKey; // from secrets.env: reads any record

    static EmulatorEnv read();
};

// GTEST_SKIP with one line when an emulator is not running.
#define TC_REQUIRE_FIRESTORE_EMULATOR(env)                                                         \
    if ((env).firestoreHost.isEmpty())                                                             \
    GTEST_SKIP() << "The Firestore emulator is not running (see scripts/hosted-emulators.sh)."
#define TC_REQUIRE_FUNCTIONS_EMULATOR(env)                                                         \
    if ((env).functionsHost.isEmpty() || (env).searchHost.isEmpty())                               \
    GTEST_SKIP() << "The functions or the search stand-in are not running (see "                   \
                    "scripts/hosted-emulators.sh)."
#define TC_REQUIRE_AUTH_EMULATOR(env)                                                              \
    if ((env).authHost.isEmpty())                                                                  \
    GTEST_SKIP() << "The identity emulator is not running (see scripts/hosted-emulators.sh)."

} // namespace tc::testing
