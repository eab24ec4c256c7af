/*
 * Reads HTTP Range headers and builds the answers of a small object server. Both rangeStart() and
 * answerRange() rest on parseRange(), which cuts the end of a range to the object but leaves a
 * start past the end as it is, for answerRange() to turn into a 416.
 */
#include "support/byte_ranges.h"

#include <limits>

namespace tc::testing {

std::optional<ByteRange> parseRange(const QByteArray& header, qint64 size) {
    // Only a single range is read; a list such as "bytes=0-1,4-5" counts as no usable range.
    if (!header.startsWith("bytes=") || header.contains(','))
        return std::nullopt;
    const QByteArray bounds = header.mid(6).trimmed();
    const qsizetype dash = bounds.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    bool firstOk = false;
    bool lastOk = false;
    const qint64 first = bounds.left(dash).toLongLong(&firstOk);
    const qint64 last = bounds.mid(dash + 1).toLongLong(&lastOk);
    if (dash == 0) { // a suffix: the last n bytes
        if (!lastOk || last <= 0)
            return std::nullopt;
        // With 10 bytes, "-4" gives 6 to 9, and "-20" starts at 0 instead of below it.
        return ByteRange{qMax<qint64>(0, size - last), size - 1};
    }
    if (!firstOk || first < 0 || (lastOk && last < first))
        return std::nullopt;
    // With 10 bytes, "2-99" gives 2 to 9, but "12-" gives 12 to 9, so callers must compare first
    // with the size before using last.
    return ByteRange{first, lastOk ? qMin(last, size - 1) : size - 1};
}

std::optional<qint64> rangeStart(const QByteArray& range) {
    // A suffix range ("bytes=-n") names no start without the object's size.
    if (range.mid(6).trimmed().startsWith('-'))
        return std::nullopt;
    const std::optional<ByteRange> parsed = parseRange(range, std::numeric_limits<qint64>::max());
    return parsed ? std::optional(parsed->first) : std::nullopt;
}

RangedAnswer
answerRange(const QByteArray& range, const QByteArray& bytes, const QByteArray& contentType) {
    const qint64 size = bytes.size();
    RangedAnswer answer;
    answer.headers = {{"Accept-Ranges", "bytes"}};
    const std::optional<ByteRange> part = parseRange(range, size);
    if (part && part->first >= size) {
        answer.status = 416;
        answer.headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
        return answer;
    }
    answer.headers.append({"Content-Type", contentType});
    if (!part) {
        answer.body = bytes;
        return answer;
    }
    answer.status = 206;
    answer.headers.append({"Content-Range",
                           "bytes " + QByteArray::number(part->first) + '-' +
                               QByteArray::number(part->last) + '/' + QByteArray::number(size)});
    // The last position is inclusive, hence the 1: 2 to 5 is four bytes.
    answer.body = bytes.mid(part->first, part->last - part->first + 1);
    return answer;
}

} // namespace tc::testing
