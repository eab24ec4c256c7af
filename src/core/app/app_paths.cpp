/*
 * Decides where the data and configuration folders lie, then creates them on request. resolve()
 * only computes paths, from the arguments and environment passed to it, and stops at the first
 * rule that yields a folder; fromProcess() feeds it the real process state. ensureExists() is the
 * step that touches the disk, so it has to run before anything is stored in either folder.
 */
#include "core/app/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <optional>
#include <sys/stat.h>

namespace tc {

namespace {

const QString kAppFolder = QStringLiteral("tunecrate");
const QString kDataDirOption = QStringLiteral("--data-dir");
const QString kDataDirVariable = QStringLiteral("TUNECRATE_DATA_DIR");

// Fixes a relative folder against the current directory now, so a later change of directory cannot
// move it: "../music" started from /home/u/work becomes /home/u/../music cleaned, that is
// /home/u/music.
QString absoluteClean(const QString& dir) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(dir));
}

// The value of an XDG variable when it is usable: set, non-empty and absolute.
QString usableXdg(const QProcessEnvironment& env, const QString& name) {
    const QString value = env.value(name);
    if (value.isEmpty() || !QDir::isAbsolutePath(value)) {
        return {};
    }
    return QDir::cleanPath(value);
}

AppPaths underOneFolder(const QString& dir, AppPaths::Origin origin) {
    const QString root = absoluteClean(dir);
    return AppPaths{root, root + QStringLiteral("/config"), origin};
}

} // namespace

QString AppPaths::preferencesFile() const {
    return configDir + QStringLiteral("/preferences.json");
}

Result<AppPaths> AppPaths::resolve(const QStringList& arguments, const QProcessEnvironment& env) {
    // The last "--data-dir" on the command line wins, as with most options.
    std::optional<QString> commandLineDir;
    // Index 0 is the program name, so the scan starts at 1.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == kDataDirOption) {
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty()) {
                return Error{ErrorCode::InvalidArgument,
                             QStringLiteral("--data-dir needs a folder after it")};
            }
            // The increment consumes the folder name, so a folder that looks like an option is not
            // parsed as one.
            commandLineDir = arguments.at(++i);
        } else if (arg.startsWith(kDataDirOption + QLatin1Char('='))) {
            // Skips the option's 10 characters and the equals sign: "--data-dir=/x" leaves "/x".
            const QString dir = arg.mid(kDataDirOption.size() + 1);
            if (dir.isEmpty()) {
                return Error{ErrorCode::InvalidArgument,
                             QStringLiteral("--data-dir needs a folder after it")};
            }
            commandLineDir = dir;
        }
    }
    if (commandLineDir) {
        return underOneFolder(*commandLineDir, Origin::CommandLine);
    }
    if (const QString dir = env.value(kDataDirVariable); !dir.isEmpty()) {
        return underOneFolder(dir, Origin::Environment);
    }

    QString dataHome = usableXdg(env, QStringLiteral("XDG_DATA_HOME"));
    QString configHome = usableXdg(env, QStringLiteral("XDG_CONFIG_HOME"));
    // HOME is required only if at least one XDG variable is unusable. With XDG_DATA_HOME=/d, no
    // XDG_CONFIG_HOME and HOME=/h, the results are /d/tunecrate and /h/.config/tunecrate.
    if (dataHome.isEmpty() || configHome.isEmpty()) {
        const QString home = env.value(QStringLiteral("HOME"));
        if (home.isEmpty() || !QDir::isAbsolutePath(home)) {
            return Error{ErrorCode::InvalidArgument,
                         QStringLiteral("No home folder is set (HOME); start the app with "
                                        "--data-dir to choose where it keeps its files")};
        }
        const QString cleanHome = QDir::cleanPath(home);
        if (dataHome.isEmpty()) {
            dataHome = cleanHome + QStringLiteral("/.local/share");
        }
        if (configHome.isEmpty()) {
            configHome = cleanHome + QStringLiteral("/.config");
        }
    }
    return AppPaths{dataHome + QLatin1Char('/') + kAppFolder,
                    configHome + QLatin1Char('/') + kAppFolder,
                    Origin::Xdg};
}

Result<AppPaths> AppPaths::fromProcess() {
    return resolve(QCoreApplication::arguments(), QProcessEnvironment::systemEnvironment());
}

Status AppPaths::ensureExists() const {
    // The data folder holds every account's documents, e-mail addresses and
    // password hashes: it is made, and kept, the user's alone. Its parents
    // are made as the umask says.
    const QByteArray data = QFile::encodeName(dataDir);
    // mkdir sets the private mode at creation, so a new folder is never open to others, even
    // briefly. EEXIST also covers a plain file of that name, which the isDir() check then rejects.
    const bool made = QDir().mkpath(QFileInfo(dataDir).absolutePath()) &&
                      (::mkdir(data.constData(), S_IRWXU) == 0 || errno == EEXIST) &&
                      QFileInfo(dataDir).isDir();
    if (!made) {
        return Error{ErrorCode::Unavailable,
                     QStringLiteral("Cannot create the folder %1").arg(dataDir)};
    }
    // An existing folder keeps its old mode, and the umask can take bits from a new one, so the
    // mode is checked again. The mask drops the file type bits: 0755 differs from 0700 and leads
    // to chmod.
    struct stat info {};
    if (::stat(data.constData(), &info) != 0 ||
        ((info.st_mode & 07777) != S_IRWXU && ::chmod(data.constData(), S_IRWXU) != 0)) {
        return Error{ErrorCode::Unavailable,
                     QStringLiteral("Cannot make the folder %1 private (mode 0700)").arg(dataDir)};
    }
    // Comes last because the configuration folder may lie inside the data folder; making it first
    // would create the data folder with the umask's mode.
    if (!QDir().mkpath(configDir)) {
        return Error{ErrorCode::Unavailable,
                     QStringLiteral("Cannot create the folder %1").arg(configDir)};
    }
    return Done{};
}

} // namespace tc
