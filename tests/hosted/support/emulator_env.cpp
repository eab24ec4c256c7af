#include "emulator_env.h"

#include <QFile>
#include <QProcessEnvironment>

namespace tc::testing {

EmulatorEnv EmulatorEnv::read() {
    EmulatorEnv env;
    const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
    QFile file(process.value(QStringLiteral("TUNECRATE_EMULATOR_ENV")));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return env;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("TUNECRATE_EMULATOR_PROJECT"))
            env.projectId = value;
        else if (key == QLatin1String("FIRESTORE_EMULATOR_HOST"))
            env.firestoreHost = value;
        else if (key == QLatin1String("FIREBASE_AUTH_EMULATOR_HOST"))
            env.authHost = value;
    }
    return env;
}

} // namespace tc::testing
