/*
 * Decides which strings may name an object and builds references only from those. parse asks
 * storagePathProblem, which checks the whole path and then each segment, and the first broken rule
 * becomes the error text.
 */
#include "core/storage/storage_reference.h"

#include <QStringList>

namespace tc {
namespace {

constexpr qsizetype kMaxPathBytes = 1024;
// NAME_MAX of the file systems the embedded storage writes to.
constexpr qsizetype kMaxSegmentBytes = 255;

// "." and ".." are tested before the general leading-dot rule, which would also match them, to
// give the more precise reason.
QString segmentProblem(const QString& segment) {
    if (segment.isEmpty()) {
        return QStringLiteral("it has an empty segment");
    }
    if (segment == QLatin1String(".") || segment == QLatin1String("..")) {
        return QStringLiteral("it has a \"%1\" segment").arg(segment);
    }
    if (segment.startsWith(QLatin1Char('.'))) {
        return QStringLiteral("its segment \"%1\" starts with \".\", which is reserved")
            .arg(segment);
    }
    // At most 24 UTF-16 units are quoted, or 23 when the 24th would be the first half of a
    // surrogate pair. Over 255 bytes means at least 86 units, so index 23 exists.
    if (const qsizetype bytes = segment.toUtf8().size(); bytes > kMaxSegmentBytes) {
        return QStringLiteral("its segment \"%1...\" is %2 bytes long in UTF-8, more than the "
                              "%3 bytes a file name may have")
            .arg(segment.left(segment.at(23).isHighSurrogate() ? 23 : 24))
            .arg(bytes)
            .arg(kMaxSegmentBytes);
    }
    return {};
}

} // namespace

QString storagePathProblem(const QString& path) {
    if (path.isEmpty()) {
        return QStringLiteral("it is empty");
    }
    // Bytes count, not characters: 600 two-byte letters make 1200 bytes and are refused.
    if (path.toUtf8().size() > kMaxPathBytes) {
        return QStringLiteral("it is longer than %1 bytes").arg(kMaxPathBytes);
    }
    for (const QChar c : path) {
        if (c == QChar(u'\0')) {
            return QStringLiteral("it contains a NUL character");
        }
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return QStringLiteral("it contains a control character");
        }
        if (c == u'\\') {
            return QStringLiteral("it contains a backslash");
        }
    }
    // Tested before the split, where a leading slash would be reported as an empty segment.
    if (path.startsWith(QLatin1Char('/'))) {
        return QStringLiteral("it is absolute");
    }
    // split keeps empty parts, so "a//b" and "a/" each yield an empty segment to refuse.
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        QString problem = segmentProblem(segment);
        if (!problem.isEmpty()) {
            return problem;
        }
    }
    return {};
}

Result<StorageReference> StorageReference::parse(const QString& path) {
    const QString problem = storagePathProblem(path);
    if (!problem.isEmpty()) {
        QString shown = path;
        shown.replace(QChar(u'\0'), QStringLiteral("\\0"));
        return Error{ErrorCode::InvalidArgument,
                     QStringLiteral("The storage path \"%1\" is refused: %2.").arg(shown, problem)};
    }
    return StorageReference(path);
}

QString StorageReference::name() const {
    return m_path.section(QLatin1Char('/'), -1);
}

} // namespace tc
