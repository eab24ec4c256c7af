#pragma once

#include <QString>

#include <optional>

namespace tc::testing {

// The local emulators ctest started for this run (scripts/hosted-emulators.sh
// writes their addresses to the file TUNECRATE_EMULATOR_ENV names).
struct EmulatorEnv {
    QString projectId;         // the emulators' project ("demo-tunecrate")
    QString firestoreHost;     // "127.0.0.1:port", empty when not running
    QString authHost;          // "127.0.0.1:port", empty when not running

    static EmulatorEnv read();
};

// GTEST_SKIP with one line when an emulator is not running.
#define TC_REQUIRE_FIRESTORE_EMULATOR(env)                                                          \
    if ((env).firestoreHost.isEmpty())                                                             \
    GTEST_SKIP() << "The Firestore emulator is not running (see scripts/hosted-emulators.sh)."
#define TC_REQUIRE_AUTH_EMULATOR(env)                                                               \
    if ((env).authHost.isEmpty())                                                                  \
    GTEST_SKIP() << "The identity emulator is not running (see scripts/hosted-emulators.sh)."

} // namespace tc::testing
