#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

namespace tc::testing {

// The part of an object that a "Range: bytes=..." header asks for, as the
// loopback servers that serve object bytes read it.
struct ByteRange {
    qint64 first = 0;
    qint64 last = 0; // inclusive
};

// "bytes=a-b", "bytes=a-" and "bytes=-n" of an object of `size` bytes;
// nullopt for no usable range (the whole object is answered). A range that
// starts past the end gives first >= size.
std::optional<ByteRange> parseRange(const QByteArray& header, qint64 size);

// The first byte a "bytes=a-..." Range asks for; nullopt for no range, a
// suffix range or a malformed one.
std::optional<qint64> rangeStart(const QByteArray& range);

// A GET of `bytes` with the Range header `range` (empty: none): 200 with the
// whole, 206 with the part and "Content-Range: bytes a-b/size", or 416 with
// "Content-Range: bytes */size" for a range that starts past the end. Every
// answer carries "Accept-Ranges: bytes"; a 200 or 206 the content type.
struct RangedAnswer {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};
RangedAnswer
answerRange(const QByteArray& range, const QByteArray& bytes, const QByteArray& contentType);

} // namespace tc::testing
