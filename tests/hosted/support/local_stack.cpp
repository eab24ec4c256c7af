/*
 * Starts and stops a set of local services through a shell script found above the program's
 * folder. start() prepares the environment the script inherits, runs it on the temporary folder,
 * then reads back what is running; the destructor runs the same script with "stop" on the same
 * folder.
 */
#include "local_stack.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace tc::testing {

namespace {

// scripts/hosted-emulators.sh of the checkout this was built in (found
// upwards from the program's folder), or empty.
QString stackScript() {
    QDir dir(QCoreApplication::applicationDirPath());
    do {
        const QString candidate =
            dir.absoluteFilePath(QStringLiteral("scripts/hosted-emulators.sh"));
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    } while (dir.cdUp());
    return {};
}

} // namespace

bool LocalStack::start() {
    m_script = stackScript();
    if (m_script.isEmpty() || !m_dir.isValid())
        return false;
    // The stand-ins of this build: <build>/tests/hosted, beside <build>/bench.
    const QString standins = QDir(QCoreApplication::applicationDirPath())
                                 .absoluteFilePath(QStringLiteral("../tests/hosted"));
    if (QFileInfo::exists(standins + QStringLiteral("/tunecrate_search_standin")))
        qputenv("TUNECRATE_STANDIN_DIR", QDir::cleanPath(standins).toUtf8());
    QProcess::execute(m_script, {QStringLiteral("start"), m_dir.path()});
    // Set whatever the script's exit code was, so that the destructor also stops a stack that came
    // up only in part.
    m_started = true;
    qputenv("TUNECRATE_EMULATOR_ENV", (m_dir.path() + QStringLiteral("/env")).toUtf8());
    env = EmulatorEnv::read();
    return !env.firestoreHost.isEmpty();
}

LocalStack::~LocalStack() {
    if (m_started)
        QProcess::execute(m_script, {QStringLiteral("stop"), m_dir.path()});
}

} // namespace tc::testing
