/*
 * Stores a file or a block of bytes as an object under a root folder, or links an existing file
 * there, so that the object's own name never shows half-written content. Each operation builds a
 * PartialFile, which makes the folders, fills or links a randomly named entry beside the target,
 * and renames it into place. Written data is flushed before the rename and the folder after it;
 * that order is what lets an object survive a crash whole. Returning early is enough to abandon a
 * write, since the PartialFile destructor removes the uncommitted entry. Cancellation is polled up
 * to the commit and not during it.
 */
#include "core/storage/atomic_object_writer.h"

#include "core/storage/storage_folder.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tc::storage_detail {
namespace {

// Returns a temporary: the constData() of a call's result is valid only until the end of the full
// expression, so pass it straight to the system call and do not store the pointer.
QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

int openDirectory(const QString& path) {
    return ::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Makes new or renamed entries of a folder durable. Flushing a file saves its content but not
// necessarily the name that leads to it, which belongs to the folder.
Status syncDirectory(const QString& path) {
    const int fd = openDirectory(path);
    if (fd < 0) {
        return systemError(errno, QStringLiteral("Could not open the folder \"%1\"").arg(path));
    }
    const int rc = ::fsync(fd);
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (rc != 0) {
        return systemError(err, QStringLiteral("Could not flush the folder \"%1\"").arg(path));
    }
    return Done{};
}

// Makes the folders of `relativeDir` under root, one by one, each with mode
// 0700; a folder made here is flushed into its parent.
Status makeFolders(const QString& root, const QString& relativeDir) {
    // An object directly under root needs no folder. Root itself is not made here: if it is
    // missing, the first mkdir fails with ENOENT, which is reported as NotFound.
    if (relativeDir.isEmpty()) {
        return Done{};
    }
    QString current = root;
    for (const QString& segment : relativeDir.split(QLatin1Char('/'))) {
        const QString parent = current;
        current += QLatin1Char('/') + segment;
        // For "a/b" this makes root/a, then root/a/b. A name that exists already is accepted, so
        // writers making the same folders do not fail each other, and its mode is left alone. If
        // it is a plain file, the next step below it fails with ENOTDIR.
        if (::mkdir(encoded(current).constData(), kPrivateFolderMode) == 0) {
            // mkdir applies the umask; the folder gets exactly 0700.
            if (::chmod(encoded(current).constData(), kPrivateFolderMode) != 0) {
                return systemError(
                    errno, QStringLiteral("Could not make the folder \"%1\" private").arg(current));
            }
            if (Status synced = syncDirectory(parent); !synced) {
                return synced;
            }
        } else if (errno != EEXIST) {
            return systemError(errno,
                               QStringLiteral("Could not make the folder \"%1\"").arg(current));
        }
    }
    return Done{};
}

// Writes all of [data, data + size) to fd.
bool writeFully(int fd, const char* data, qint64 size) {
    // write may take fewer bytes than asked, so the rest is offered again until nothing is left. A
    // call interrupted by a signal is repeated. On false, errno still holds the reason, which
    // callers read at once.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Where one object is being written.
class PartialFile {
public:
    // Only works out the paths; nothing on disk changes before open() or linkFrom(). With root
    // "/r" and "a/b.mp3", m_relativeDir is "a", m_folder "/r/a" and m_final "/r/a/b.mp3".
    PartialFile(const QString& root, const QString& relativePath)
        : m_folder(root),
          m_final(root + QLatin1Char('/') + relativePath) {
        const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
        m_relativeDir = slash < 0 ? QString() : relativePath.left(slash);
        if (!m_relativeDir.isEmpty()) {
            m_folder += QLatin1Char('/') + m_relativeDir;
        }
        // Not derived from the object's name, so that every name that fits
        // the file system has a partial name that fits too.
        const quint64 random = QRandomGenerator::global()->generate64();
        // Lies in the folder of the final name because rename is atomic only within one file
        // system. The number is padded to 16 lower-case hex digits, the form that
        // isPartialFileName expects; 255 ends in "00000000000000ff".
        m_partial = m_folder + QStringLiteral("/.partial-") +
                    QStringLiteral("%1").arg(random, 16, 16, QLatin1Char('0'));
        m_root = root;
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Removes the partial file unless it was committed.
    ~PartialFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        // m_created guards against removing a file that belongs to another writer: when open()
        // fails because the name is taken, that file is not ours.
        if (m_created && !m_committed) {
            ::unlink(encoded(m_partial).constData());
        }
    }

    Status open() {
        if (Status made = makeFolders(m_root, m_relativeDir); !made) {
            return made;
        }
        // O_EXCL refuses a name that exists, so two writers can never share one partial file.
        m_fd = ::open(encoded(m_partial).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      kPrivateFileMode);
        if (m_fd < 0) {
            return systemError(errno,
                               QStringLiteral("Could not create a file in \"%1\"").arg(m_folder));
        }
        // Set before the mode is changed, so that a failing fchmod still gets the new file
        // removed.
        m_created = true;
        // open applies the umask; the object gets exactly 0600.
        if (::fchmod(m_fd, kPrivateFileMode) != 0) {
            return systemError(
                errno, QStringLiteral("Could not make a file in \"%1\" private").arg(m_folder));
        }
        return Done{};
    }

    int fd() const { return m_fd; }

    // Names the final path, not the partial one, which means nothing to the reader of the message.
    // The caller passes errno before another call can change it.
    Error writeError(int err) const {
        return systemError(err, QStringLiteral("Could not write \"%1\"").arg(m_final));
    }

    // Instead of open(): the partial name is a second name of the file open
    // at `existing` (through /proc/self/fd, so that it is the very file that
    // was read; else by its path).
    Status linkFrom(int existing, const QString& existingPath) {
        if (Status made = makeFolders(m_root, m_relativeDir); !made) {
            return made;
        }
        const QByteArray viaFd = "/proc/self/fd/" + QByteArray::number(existing);
        // The entry under /proc/self/fd is a symbolic link; AT_SYMLINK_FOLLOW makes linkat link
        // the open file behind it. If that fails, for instance without /proc, the path is tried,
        // and errno then describes this second attempt. Both need source and target on one file
        // system.
        if (::linkat(AT_FDCWD,
                     viaFd.constData(),
                     AT_FDCWD,
                     encoded(m_partial).constData(),
                     AT_SYMLINK_FOLLOW) != 0 &&
            ::link(encoded(existingPath).constData(), encoded(m_partial).constData()) != 0) {
            return systemError(
                errno,
                QStringLiteral("Could not link \"%1\" into \"%2\"").arg(existingPath, m_folder));
        }
        m_created = true;
        return Done{};
    }

    // Steps 4 and 5 for a linked file (its content is on disk already).
    Status commitLink() {
        if (::rename(encoded(m_partial).constData(), encoded(m_final).constData()) != 0) {
            return writeError(errno);
        }
        m_committed = true;
        return syncDirectory(m_folder);
    }

    // Steps 3 to 5.
    Status commit() {
        // Must come before the rename: otherwise a crash could leave the final name on a file
        // whose content never reached the disk.
        if (::fsync(m_fd) != 0) {
            return writeError(errno);
        }
        const int rc = ::close(m_fd);
        // Cleared even when close failed, because Linux has released the descriptor by then. A
        // second close in the destructor could hit a file that another thread has just opened
        // under the same number.
        m_fd = -1;
        if (rc != 0) {
            return writeError(errno);
        }
        // Replaces an object already stored under this name in one step; a reader that has the old
        // one open keeps reading the old content.
        if (::rename(encoded(m_partial).constData(), encoded(m_final).constData()) != 0) {
            return writeError(errno);
        }
        m_committed = true;
        // An error from here is returned although the new object already stands under its final
        // name; the rename is not undone.
        return syncDirectory(m_folder);
    }

private:
    QString m_root;
    QString m_relativeDir;
    QString m_folder;
    QString m_final;
    QString m_partial;
    // -1 before open(), after commit() and throughout for a linked file, which is never opened
    // here.
    int m_fd = -1;
    bool m_created = false;
    bool m_committed = false;
};

Error cancelledError(const QString& relativePath) {
    return Error{ErrorCode::Cancelled,
                 QStringLiteral("The upload to \"%1\" was cancelled.").arg(relativePath)};
}

// Runs the per-chunk checks; an error aborts.
std::optional<Error> afterChunk(const WriteControl& control, qint64 written, qint64 total) {
    // Runs before the progress report, so a chunk whose check fails is not reported as progress.
    if (control.afterChunk) {
        if (Status status = control.afterChunk(written); !status) {
            return status.error();
        }
    }
    if (control.progress) {
        // The source may grow while it is copied: with a total of 100 and 150 written, this
        // reports 150 of 150, so progress never passes its total.
        control.progress(written, std::max(total, written));
    }
    return std::nullopt;
}

// Without a callback the write cannot be cancelled; calling an empty std::function would throw.
bool cancelled(const WriteControl& control) {
    return control.isCancelled && control.isCancelled();
}

} // namespace

// Sorts errno values into the error codes callers act on and appends the system's own text to
// `what`, which therefore comes without a final full stop. Values not listed, such as EXDEV,
// become Internal.
Error systemError(int errnoValue, const QString& what) {
    ErrorCode code = ErrorCode::Internal;
    switch (errnoValue) {
    case ENOENT:
        code = ErrorCode::NotFound;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        code = ErrorCode::PermissionDenied;
        break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EMFILE:
    case ENFILE:
        code = ErrorCode::ResourceExhausted;
        break;
    case EISDIR:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        code = ErrorCode::InvalidArgument;
        break;
    case EIO:
        code = ErrorCode::Unavailable;
        break;
    default:
        break;
    }
    return Error{code,
                 what + QStringLiteral(": ") + qt_error_string(errnoValue) + QLatin1Char('.')};
}

Result<qint64> writeFileAtomically(const QString& sourcePath,
                                   const QString& root,
                                   const QString& relativePath,
                                   const WriteControl& control) {
    if (cancelled(control)) {
        return cancelledError(relativePath);
    }
    const int source = ::open(encoded(sourcePath).constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return systemError(errno, QStringLiteral("Could not read \"%1\"").arg(sourcePath));
    }
    // Closes the source on every return below. Being declared before `out`, it is destroyed after
    // it.
    struct SourceCloser {
        int fd;
        ~SourceCloser() { ::close(fd); }
    } closer{source};
    struct stat info {};
    if (::fstat(source, &info) != 0) {
        return systemError(errno, QStringLiteral("Could not read \"%1\"").arg(sourcePath));
    }
    // Opening a folder read-only succeeds, so open alone does not refuse one.
    if (!S_ISREG(info.st_mode)) {
        return Error{
            ErrorCode::InvalidArgument,
            QStringLiteral("Could not read \"%1\": it is not a regular file.").arg(sourcePath)};
    }
    // The size at this moment, used for progress only; the loop does not rely on it.
    const qint64 total = info.st_size;
    if (control.progress) {
        control.progress(0, total);
    }

    PartialFile out(root, relativePath);
    if (Status opened = out.open(); !opened) {
        return opened.error();
    }
    // At least 4096, so that a chunkSize of zero or less still moves the copy forward. A request
    // for 0 bytes would return 0 and look like the end of the file.
    const qint64 chunk = std::max<qint64>(control.chunkSize, 4096);
    bool kernelCopy = true;
    std::vector<char> buffer;
    qint64 written = 0;
    for (;;) {
        if (cancelled(control)) {
            return cancelledError(relativePath);
        }
        qint64 n = 0;
        if (kernelCopy) {
            // Null offsets make the kernel use and advance the positions of both descriptors, so
            // each call goes on where the last one stopped, also after a short copy.
            const ssize_t copied = ::copy_file_range(
                source, nullptr, out.fd(), nullptr, static_cast<size_t>(chunk), 0);
            if (copied < 0) {
                const int err = errno;
                if (err == EINTR) {
                    continue;
                }
                // Switching is allowed only before the first byte, the usual case being source and
                // target on different file systems (EXDEV). The same error later on ends the
                // write.
                if (written == 0 &&
                    (err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP)) {
                    // Not offered between these files: copy through a buffer.
                    kernelCopy = false;
                    continue;
                }
                return systemError(err,
                                   QStringLiteral("Could not copy \"%1\" to \"%2\"")
                                       .arg(sourcePath, relativePath));
            }
            n = copied;
        } else {
            // Allocated on first use, so a kernel copy never needs the buffer.
            if (buffer.empty()) {
                buffer.resize(static_cast<size_t>(chunk));
            }
            const ssize_t got = ::read(source, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return systemError(errno, QStringLiteral("Could not read \"%1\"").arg(sourcePath));
            }
            if (got > 0 && !writeFully(out.fd(), buffer.data(), got)) {
                return out.writeError(errno);
            }
            n = got;
        }
        // Stops at a count of zero rather than at `total`, so bytes appended to the source during
        // the copy are taken along.
        if (n == 0) {
            break;
        }
        written += n;
        if (auto failure = afterChunk(control, written, total)) {
            return *failure;
        }
    }
    // The last point at which cancelling has an effect; it catches a request made while the final
    // read was running.
    if (cancelled(control)) {
        return cancelledError(relativePath);
    }
    if (Status committed = out.commit(); !committed) {
        return committed.error();
    }
    // The bytes really copied, which can differ from the size that progress started with.
    return written;
}

Result<qint64> writeBytesAtomically(const QByteArray& data,
                                    const QString& root,
                                    const QString& relativePath,
                                    const WriteControl& control) {
    if (cancelled(control)) {
        return cancelledError(relativePath);
    }
    const qint64 total = data.size();
    if (control.progress) {
        control.progress(0, total);
    }
    PartialFile out(root, relativePath);
    if (Status opened = out.open(); !opened) {
        return opened.error();
    }
    const qint64 chunk = std::max<qint64>(control.chunkSize, 4096);
    qint64 written = 0;
    // 10000 bytes in chunks of 4096 go out as 4096, 4096 and 1808. Empty data skips the loop and
    // still commits an object of zero length.
    while (written < total) {
        if (cancelled(control)) {
            return cancelledError(relativePath);
        }
        const qint64 n = std::min(chunk, total - written);
        if (!writeFully(out.fd(), data.constData() + written, n)) {
            return out.writeError(errno);
        }
        written += n;
        if (auto failure = afterChunk(control, written, total)) {
            return *failure;
        }
    }
    if (cancelled(control)) {
        return cancelledError(relativePath);
    }
    if (Status committed = out.commit(); !committed) {
        return committed.error();
    }
    return written;
}

Status linkAtomically(int existingFd,
                      const QString& existingPath,
                      const QString& root,
                      const QString& relativePath) {
    // The object shares its content and mode with the existing file instead of copying them, so a
    // later change made inside that file shows in the object too. There are no chunks, hence no
    // progress and no cancelling.
    PartialFile out(root, relativePath);
    if (Status linked = out.linkFrom(existingFd, existingPath); !linked) {
        return linked;
    }
    return out.commitLink();
}

// Takes a bare file name: with a folder in front, the leading dot no longer matches.
// ".partial-0123456789abcdef" and ".a.mp3.partial-0123456789abcdef" match; upper-case digits or
// any other number of digits do not. Keep the pattern in step with the name built in PartialFile.
bool isPartialFileName(const QString& fileName) {
    // ".partial-<hex>", and ".<object name>.partial-<hex>" of earlier versions.
    static const QRegularExpression pattern(QStringLiteral("^\\.(.+\\.)?partial-[0-9a-f]{16}$"));
    return pattern.match(fileName).hasMatch();
}

} // namespace tc::storage_detail
