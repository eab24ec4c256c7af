#include "core/store/database_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tc::database_file {

namespace {

constexpr mode_t ownerOnly = S_IRUSR | S_IWUSR;

} // namespace

Status createPrivate(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly);
    if (fd < 0) {
        if (errno == EEXIST) {
            return Done{};
        }
        return Error{ErrorCode::Unavailable,
                     QStringLiteral("Cannot create the database file %1: %2.")
                         .arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
    }
    // The umask may have taken bits away, never added any; set them exactly.
    const int changed = ::fchmod(fd, ownerOnly);
    ::close(fd);
    if (changed != 0) {
        return Error{ErrorCode::Unavailable,
                     QStringLiteral("Cannot make the database file %1 private: %2.")
                         .arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
    }
    return Done{};
}

Status tighten(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString file = path + QLatin1String(suffix);
        const QByteArray name = QFile::encodeName(file);
        struct stat status {};
        if (::lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue; // missing (or not a file: opening will say so)
        }
        if ((status.st_mode & 07777) == ownerOnly) {
            continue;
        }
        if (::chmod(name.constData(), ownerOnly) != 0) {
            return Error{ErrorCode::Unavailable,
                         QStringLiteral("Cannot make the database file %1 private: %2.")
                             .arg(file, QString::fromLocal8Bit(std::strerror(errno)))};
        }
    }
    return Done{};
}

} // namespace tc::database_file
