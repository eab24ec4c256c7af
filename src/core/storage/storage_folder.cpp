/*
 * Keeps the storage tree readable and writable by its owner alone, using POSIX calls so that modes
 * are exact. makePrivateFolder and makePrivateFile prepare single paths and stop at the first
 * failure, while tidyStorageFolder walks an existing tree and carries on past entries it cannot
 * change. All of them compare the mode first where the entry already exists, so a second run over
 * an unchanged tree changes nothing.
 */
#include "core/storage/storage_folder.h"

#include "core/storage/atomic_object_writer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tc::storage_detail {
namespace {

Q_LOGGING_CATEGORY(lcStorageFolder, "tunecrate.storage")

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// Overrides whatever code systemError chose, so callers see one code for every failure to prepare
// a path.
Error unavailable(int errnoValue, const QString& what) {
    Error error = systemError(errnoValue, what);
    error.code = ErrorCode::Unavailable;
    return error;
}

// The mask drops the file type but keeps the setuid, setgid and sticky bits: 0100600 matches 0600,
// while 02700 does not match 0700.
bool hasMode(const struct stat& info, unsigned mode) {
    return (info.st_mode & 07777) == mode;
}

} // namespace

// Climbs from path to the nearest existing ancestor, then makes the missing folders downwards.
// With only /a existing, /a/b/c gives missing = [/a/b, /a/b/c]. Ancestors that already exist keep
// their mode.
Status makePrivateFolder(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    // The folders to make, outermost first, up to the nearest existing one.
    QStringList missing;
    QString current = clean;
    struct stat info {};
    while (::stat(encoded(current).constData(), &info) != 0) {
        if (errno != ENOENT) {
            return unavailable(
                errno, QStringLiteral("Could not make the storage folder \"%1\"").arg(clean));
        }
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current) {
            break;
        }
        current = parent;
    }
    if (missing.isEmpty()) {
        if (!S_ISDIR(info.st_mode)) {
            // stat succeeded, so errno says nothing here and the reason is given explicitly.
            return unavailable(
                ENOTDIR, QStringLiteral("Could not make the storage folder \"%1\"").arg(clean));
        }
        if (!hasMode(info, kPrivateFolderMode) &&
            ::chmod(encoded(clean).constData(), kPrivateFolderMode) != 0) {
            return unavailable(
                errno,
                QStringLiteral("Could not make the storage folder \"%1\" private").arg(clean));
        }
        return Done{};
    }
    for (const QString& folder : missing) {
        // mkdir applies the umask; chmod then sets the mode exactly.
        if (::mkdir(encoded(folder).constData(), kPrivateFolderMode) != 0 && errno != EEXIST) {
            return unavailable(
                errno, QStringLiteral("Could not make the storage folder \"%1\"").arg(folder));
        }
        if (::chmod(encoded(folder).constData(), kPrivateFolderMode) != 0) {
            return unavailable(
                errno,
                QStringLiteral("Could not make the storage folder \"%1\" private").arg(folder));
        }
    }
    return Done{};
}

Status makePrivateFile(const QString& path) {
    // Without O_TRUNC an existing database keeps its contents. O_NOFOLLOW makes a symbolic link at
    // path fail instead of changing the mode of its target.
    const int fd = ::open(
        encoded(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kPrivateFileMode);
    if (fd < 0) {
        return unavailable(errno, QStringLiteral("Could not open \"%1\"").arg(path));
    }
    struct stat info {};
    const bool ok = ::fstat(fd, &info) == 0 &&
                    (hasMode(info, kPrivateFileMode) || ::fchmod(fd, kPrivateFileMode) == 0);
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (!ok) {
        return unavailable(err, QStringLiteral("Could not make \"%1\" private").arg(path));
    }
    for (const QString& companion :
         {path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        const QByteArray name = encoded(companion);
        // A companion that does not exist is skipped, since SQLite makes these files only when it
        // needs them.
        if (::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            !hasMode(info, kPrivateFileMode) && ::chmod(name.constData(), kPrivateFileMode) != 0) {
            return unavailable(errno,
                               QStringLiteral("Could not make \"%1\" private").arg(companion));
        }
    }
    return Done{};
}

// The walk yields the entries below root, not root itself, whose mode is left alone here.
FolderTidy tidyStorageFolder(const QString& root, qint64 minAgePartialSeconds) {
    namespace fs = std::filesystem;
    FolderTidy tidy;
    // With the clock at 10000 and a minimum age of 3600 the cutoff is 6400: a partial file
    // modified at 6400 is removed, one modified at 6401 stays.
    const qint64 cutoff = QDateTime::currentSecsSinceEpoch() - minAgePartialSeconds;
    std::error_code ec;
    fs::recursive_directory_iterator it(
        fs::path(encoded(root).toStdString()), fs::directory_options::skip_permission_denied, ec);
    // The iterator enters a folder only on the increment after the body, so a folder its owner
    // could not read is opened up before the walk reaches its contents.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string native = it->path().native();
        struct stat info {};
        if (::lstat(native.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) {
            continue;
        }
        const QString path = QFile::decodeName(QByteArray::fromStdString(native));
        // A partial file that is too fresh to remove falls through and still gets its mode set.
        if (S_ISREG(info.st_mode) && isPartialFileName(QFileInfo(path).fileName()) &&
            info.st_mtime <= cutoff) {
            if (::unlink(native.c_str()) == 0) {
                ++tidy.removedPartialFiles;
            }
            continue;
        }
        const unsigned mode = S_ISDIR(info.st_mode) ? kPrivateFolderMode : kPrivateFileMode;
        if (hasMode(info, mode)) {
            continue;
        }
        if (::chmod(native.c_str(), mode) == 0) {
            ++tidy.tightened;
        } else {
            qCWarning(lcStorageFolder).noquote()
                << systemError(errno, QStringLiteral("Could not make \"%1\" private").arg(path))
                       .toString();
        }
    }
    if (ec) {
        qCWarning(lcStorageFolder).noquote()
            << QStringLiteral("Could not go through the storage folder \"%1\": %2.")
                   .arg(root, QString::fromStdString(ec.message()));
    }
    return tidy;
}

} // namespace tc::storage_detail
