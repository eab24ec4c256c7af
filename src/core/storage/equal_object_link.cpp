/*
 * Looks for a stored object with the same bytes as the content about to be put and, if there is
 * one, gives its file a second name. Both entry points wrap their content in a read function and
 * pass it to one search, which takes candidates of equal size from the metadata table, checks each
 * against the disk and compares it chunk by chunk. An empty answer tells the caller to copy; a
 * filled one, success or failure, is the put's final result.
 */
#include "core/storage/equal_object_link.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tc::storage_detail {

namespace {

// Shares its category name with the storage's own log, so one filter rule governs both.
Q_LOGGING_CATEGORY(lcEqualObjects, "tunecrate.storage")

constexpr qint64 kCompareChunk = qint64{1} << 20;

// Reads up to `max` bytes at `offset` of the content to store; -1 on failure.
using SourceRead = std::function<qint64(qint64 offset, char* into, qint64 max)>;

// Closes its descriptor on every way out of a scope; -1, as a failed open() gives, is left alone.
// It must not be copied, or both copies would close the same descriptor.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Fills the buffer across short reads: if 1000 bytes are wanted and pread gives 600, it asks again
// for 400 at offset + 600. Fewer than max bytes come back only at the end of the file, and -1 on
// failure. An interrupted call is repeated.
qint64 readAt(int fd, qint64 offset, char* into, qint64 max) {
    qint64 got = 0;
    while (got < max) {
        const ssize_t n = ::pread(fd, into + got, static_cast<size_t>(max - got), offset + got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    return got;
}

enum class Comparison { Equal, Different, Cancelled, SourceFailed };

// Expects a size above 0, since an empty range would count as Equal. A size of 2.5 MiB is compared
// in steps of 1, 1 and 0.5 MiB, with cancellation checked before each.
Comparison
compare(int candidate, qint64 size, const SourceRead& source, const WriteControl& control) {
    std::vector<char> a(static_cast<size_t>(std::min(kCompareChunk, size)));
    std::vector<char> b(a.size());
    for (qint64 offset = 0; offset < size;) {
        if (control.isCancelled && control.isCancelled()) {
            return Comparison::Cancelled;
        }
        const qint64 want = std::min<qint64>(static_cast<qint64>(a.size()), size - offset);
        const qint64 got = source(offset, a.data(), want);
        // A short read counts as failure too: the source no longer has the size that was measured.
        if (got != want) {
            return Comparison::SourceFailed;
        }
        // A candidate that cannot be read in full is merely Different, which costs a missed link
        // and not the upload.
        if (readAt(candidate, offset, b.data(), want) != want ||
            std::memcmp(a.data(), b.data(), static_cast<size_t>(want)) != 0) {
            return Comparison::Different;
        }
        offset += want;
    }
    return Comparison::Equal;
}

// The user's folder of an object path: "users/<uid>".
QString userFolderOf(const QString& relativePath) {
    // In "users/u1/uploads/a.mp3" the slashes are at 5 and 8, so the result is "users/u1". A path
    // with fewer than two slashes gives "", and the search is then skipped.
    const qsizetype first = relativePath.indexOf(QLatin1Char('/'));
    const qsizetype second = first < 0 ? -1 : relativePath.indexOf(QLatin1Char('/'), first + 1);
    return second < 0 ? QString() : relativePath.left(second);
}

std::optional<Result<qint64>> linkEqualObject(ObjectMetadataTable& table,
                                              const QString& root,
                                              const QString& relativePath,
                                              qint64 size,
                                              const SourceRead& source,
                                              const QString& what,
                                              const WriteControl& control) {
    const QString folder = userFolderOf(relativePath);
    if (size <= 0 || folder.isEmpty()) {
        return std::nullopt;
    }
    // One more than the limit, because the object's own path may be among the rows when it is put
    // again; it is skipped uncounted, leaving room for eight others.
    const Result<std::vector<QString>> candidates =
        table.pathsOfSize(size, folder, kMaxEqualObjectCandidates + 1);
    if (!candidates) {
        qCWarning(lcEqualObjects).noquote() << candidates.error().toString();
        return std::nullopt;
    }
    int compared = 0;
    for (const QString& path : *candidates) {
        if (path == relativePath || compared == kMaxEqualObjectCandidates) {
            continue;
        }
        ++compared;
        const QString file = root + QLatin1Char('/') + path;
        // Opened before it is examined, so the size test and the comparison concern the same file
        // even if the path changes meanwhile. The descriptor stays open until the link is made.
        Fd candidate{::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC)};
        struct stat info {};
        if (candidate.fd < 0 || ::fstat(candidate.fd, &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_size != size) {
            continue; // gone, or not what its row says
        }
        // Here continue moves on to the next candidate, while break only leaves the switch and so
        // reaches the linking below.
        switch (compare(candidate.fd, size, source, control)) {
        case Comparison::Different:
            continue;
        case Comparison::Cancelled:
            return Result<qint64>(
                Error{ErrorCode::Cancelled,
                      QStringLiteral("The upload to \"%1\" was cancelled.").arg(relativePath)});
        case Comparison::SourceFailed:
            return Result<qint64>(
                systemError(errno, QStringLiteral("Could not read \"%1\"").arg(what)));
        case Comparison::Equal:
            break;
        }
        // A link that fails ends the search without trying other candidates, and the put falls
        // back to copying.
        if (Status linked = linkAtomically(candidate.fd, file, root, relativePath); !linked) {
            qCInfo(lcEqualObjects).noquote()
                << "copying instead of linking" << path << ":" << linked.error().toString();
            return std::nullopt;
        }
        // Comparing reports no progress, so a linked put makes this single report, of the full
        // size.
        if (control.progress) {
            control.progress(size, size);
        }
        return Result<qint64>(size);
    }
    return std::nullopt;
}

} // namespace

std::optional<Result<qint64>> linkEqualObjectForFile(ObjectMetadataTable& table,
                                                     const QString& root,
                                                     const QString& relativePath,
                                                     const QString& sourcePath,
                                                     const WriteControl& control) {
    Fd source{::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_CLOEXEC)};
    struct stat info {};
    if (source.fd < 0 || ::fstat(source.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt; // the copy reports why
    }
    // The lambda takes the bare number, not the owner; source stays open until the search has
    // returned.
    const int fd = source.fd;
    return linkEqualObject(
        table,
        root,
        relativePath,
        info.st_size,
        [fd](qint64 offset, char* into, qint64 max) { return readAt(fd, offset, into, max); },
        sourcePath,
        control);
}

std::optional<Result<qint64>> linkEqualObjectForBytes(ObjectMetadataTable& table,
                                                      const QString& root,
                                                      const QString& relativePath,
                                                      const QByteArray& bytes,
                                                      const WriteControl& control) {
    return linkEqualObject(
        table,
        root,
        relativePath,
        bytes.size(),
        [&bytes](qint64 offset, char* into, qint64 max) {
            // Clamped to what is left: with 10 bytes, offset 8 and max 4, it copies 2, and past
            // the end 0.
            const qint64 n = std::max<qint64>(0, std::min<qint64>(max, bytes.size() - offset));
            std::memcpy(into, bytes.constData() + offset, static_cast<size_t>(n));
            return n;
        },
        relativePath,
        control);
}

} // namespace tc::storage_detail
