/*
 * Collects the addresses of the local emulators from a KEY=value file named by an environment
 * variable, plus one key from a second file beside it. Nothing here reports an error: a missing
 * variable, file or key leaves the field empty, which is what the skip macros test for.
 */
#include "emulator_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>

namespace tc::testing {

namespace {

// The KEY=value lines of a file.
QHash<QString, QString> linesOf(const QString& path) {
    QHash<QString, QString> values;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return values;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Splits at the first "=", so "A=b=c" gives A the value "b=c". Lines without a key are
        // skipped, and a repeated key keeps its last value.
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    return values;
}

} // namespace

EmulatorEnv EmulatorEnv::read() {
    EmulatorEnv env;
    const QString path =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("TUNECRATE_EMULATOR_ENV"));
    const QHash<QString, QString> values = linesOf(path);
    env.projectId = values.value(QStringLiteral("TUNECRATE_EMULATOR_PROJECT"));
    env.firestoreHost = values.value(QStringLiteral("FIRESTORE_EMULATOR_HOST"));
    env.authHost = values.value(QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST"));
    env.functionsHost = values.value(QStringLiteral("FUNCTIONS_EMULATOR_HOST"));
    env.searchHost = values.value(QStringLiteral("TUNECRATE_SEARCH_HOST"));
    env.searchAppId = values.value(QStringLiteral("TUNECRATE_SEARCH_APP_ID"));
    env.storageUrl = values.value(QStringLiteral("TUNECRATE_STORAGE_URL"));
    // An empty path would resolve to the current directory, and a stray secrets.env there would be
    // read.
    if (!path.isEmpty()) {
        env.searchWriteKey = linesOf(QFileInfo(path).dir().filePath(QStringLiteral("secrets.env")))
                                 .value(QStringLiteral("SEARCH_WRITE_KEY"));
    }
    return env;
}

} // namespace tc::testing
