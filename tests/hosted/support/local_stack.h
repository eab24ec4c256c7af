#pragma once

#include "emulator_env.h"

#include <QTemporaryDir>

namespace tc::testing {

// A local hosted stack of a program's own (scripts/hosted-emulators.sh of the
// checkout the program was built in, started in a temporary folder with the
// stand-ins built next to it), stopped on destruction. For the benchmarks,
// which run outside ctest's fixture.
class LocalStack {
public:
    LocalStack() = default;
    ~LocalStack();
    LocalStack(const LocalStack&) = delete;
    LocalStack& operator=(const LocalStack&) = delete;

    // Starts it and reads what runs; false when the script is not found or
    // the document database did not start (the script says why).
    bool start();

    EmulatorEnv env;

private:
    QString m_script;
    QTemporaryDir m_dir;
    bool m_started = false;
};

} // namespace tc::testing
