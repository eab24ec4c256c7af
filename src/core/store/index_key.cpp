/*
 * Turns values into byte strings that sort under memcmp as the values do, so that a range of
 * sorted keys can answer a query. appendIndexValue writes a kind tag and then a body, calling
 * itself for what lists and maps contain. Parts have no length field: their size follows from
 * their first bytes, or they end in a terminator that sorts below any continuation, so they can be
 * joined freely. The append functions add to out and keep what it already holds. Stored keys
 * consist of these bytes, so a changed encoding no longer matches entries written before.
 */
#include "core/store/index_key.h"

#include "core/store/value_order.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tc {

namespace {

// The tags rank the kinds against each other. All are above 00, the end mark of a list. From 0x80
// up they need the cast, as char may be signed.
constexpr char NullTag = 0x10;
constexpr char BooleanTag = 0x20;
constexpr char NumberTag = 0x30;
constexpr char TimestampTag = 0x40;
constexpr char StringTag = 0x50;
constexpr char BytesTag = 0x60;
constexpr char ReferenceTag = 0x70;
constexpr char GeoPointTag = static_cast<char>(0x80);
constexpr char ListTag = static_cast<char>(0x90);
constexpr char MapTag = static_cast<char>(0xA0);

// Most significant byte first, because memcmp decides at the first difference; with the low byte
// first, 256 would sort before 1.
void appendBigEndian(QByteArray& out, std::uint64_t bits) {
    char bytes[8];
    for (int i = 7; i >= 0; --i) {
        bytes[i] = static_cast<char>(bits & 0xFF);
        bits >>= 8;
    }
    out.append(bytes, 8);
}

// Flipping the sign bit puts negative numbers below positive ones: -1 becomes 7F FF ... FF, 0
// becomes 80 00 ... 00 and 1 becomes 80 00 ... 01.
void appendSortableInt(QByteArray& out, std::int64_t value) {
    appendBigEndian(out, std::bit_cast<std::uint64_t>(value) ^ (std::uint64_t{1} << 63));
}

void appendSortableDouble(QByteArray& out, double value) {
    if (std::isnan(value)) {
        appendBigEndian(out, 0); // below the encoding of -inf
        return;
    }
    if (value == 0.0) {
        value = 0.0; // -0 and +0 are one number
    }
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    // Negative numbers are inverted whole, since a larger magnitude must sort lower; the others
    // only get the sign bit set. So -2.0 starts with 3F FF, -1.0 with 40 0F and 1.0 with BF F0.
    bits = (bits & (std::uint64_t{1} << 63)) ? ~bits : bits ^ (std::uint64_t{1} << 63);
    appendBigEndian(out, bits);
}

// The exact remainder of an integer that its double cannot hold: one byte
// 0x80 when there is none (every double, every integer up to 2^53), else 0x7F
// or 0x81 (negative or positive) and the remainder as 8 sortable bytes.
void appendRemainder(QByteArray& out, std::int64_t remainder) {
    if (remainder == 0) {
        out.append(static_cast<char>(0x80));
        return;
    }
    out.append(static_cast<char>(remainder < 0 ? 0x7F : 0x81));
    appendSortableInt(out, remainder);
}

// 3 and 3.0 give the same double followed by 80, hence one key. 2^53 + 1 rounds to the double 2^53
// and keeps a remainder of 1, so its 81 sorts it just after 2^53 instead of making the two equal.
void appendNumber(QByteArray& out, const Value& value) {
    out.append(NumberTag);
    if (const qint64* i = value.getIf<qint64>()) {
        const double d = static_cast<double>(*i);
        appendSortableDouble(out, d);
        // Exact: |i - d| is at most 2^10 for 64-bit integers.
        appendRemainder(
            out,
            static_cast<std::int64_t>(static_cast<long double>(*i) - static_cast<long double>(d)));
    } else {
        appendSortableDouble(out, value.toDouble());
        appendRemainder(out, 0);
    }
}

// Copies the runs between zero bytes and escapes each zero. "a" gives 61 00 01, "a" with a zero
// byte after it gives 61 00 FF 00 01, and "ab" gives 61 62 00 01, so a string sorts before its
// extensions and the terminator cannot be mistaken for data.
void appendEscaped(QByteArray& out, const char* data, qsizetype size) {
    const char* end = data + size;
    const char* run = data;
    for (const char* p = data; p != end; ++p) {
        if (*p == '\0') {
            out.append(run, p - run);
            out.append('\0');
            out.append(static_cast<char>(0xFF));
            run = p + 1;
        }
    }
    out.append(run, end - run);
    out.append('\0');
    out.append('\x01');
}

void appendReference(QByteArray& out, const QString& path) {
    out.append(ReferenceTag);
    qsizetype start = 0;
    while (true) {
        const qsizetype slash = path.indexOf(QLatin1Char('/'), start);
        const QByteArray segment =
            QStringView(path).mid(start, slash < 0 ? -1 : slash - start).toUtf8();
        appendEscaped(out, segment.constData(), segment.size());
        if (slash < 0) {
            break;
        }
        start = slash + 1;
    }
    // Sorts below the start of any further segment, even an empty one (00 01), so "a" comes before
    // "a/b", which is 61 00 01 62 00 01 00 00 after the tag.
    out.append('\0');
    out.append('\0');
}

void appendMap(QByteArray& out, const ValueMap& map) {
    out.append(MapTag);
    std::vector<const ValueMap::Entry*> entries;
    entries.reserve(static_cast<size_t>(map.size()));
    for (const auto& entry : map) {
        entries.push_back(&entry);
    }
    // Sorting by key gives equal maps equal bytes, whatever order the map iterates in.
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
        return compareStringsUtf8(a->first, b->first) < 0;
    });
    for (const auto* entry : entries) {
        appendIndexString(out, entry->first);
        appendIndexValue(out, entry->second);
    }
    out.append('\0');
    out.append('\0');
}

} // namespace

void appendIndexInteger(QByteArray& out, qint64 value) {
    appendSortableInt(out, value);
}

void appendIndexString(QByteArray& out, QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    appendEscaped(out, utf8.constData(), utf8.size());
}

// There is no default case: a new kind without a case of its own would append nothing and leave
// the key a part short.
void appendIndexValue(QByteArray& out, const Value& value) {
    switch (value.type()) {
    case Value::Type::Null:
        out.append(NullTag);
        return;
    case Value::Type::Boolean:
        out.append(BooleanTag);
        out.append(value.toBool() ? '\x01' : '\0');
        return;
    case Value::Type::Integer:
    case Value::Type::Double:
        appendNumber(out, value);
        return;
    case Value::Type::Timestamp:
        out.append(TimestampTag);
        appendSortableInt(out, value.toTimestamp().microseconds());
        return;
    case Value::Type::String:
        out.append(StringTag);
        appendIndexString(out, value.toString());
        return;
    case Value::Type::Bytes:
        out.append(BytesTag);
        appendEscaped(out, value.toBytes().constData(), value.toBytes().size());
        return;
    case Value::Type::Reference:
        appendReference(out, value.toReference().path());
        return;
    case Value::Type::GeoPoint:
        out.append(GeoPointTag);
        appendSortableDouble(out, value.toLatLng().latitude());
        appendSortableDouble(out, value.toLatLng().longitude());
        return;
    case Value::Type::List:
        out.append(ListTag);
        for (const Value& element : value.toList()) {
            appendIndexValue(out, element);
        }
        // Lower than every kind tag, so [1] sorts before [1, 2].
        out.append('\0');
        return;
    case Value::Type::Map:
        appendMap(out, value.toMap());
        return;
    case Value::Type::Color:
    case Value::Type::Enum:
    case Value::Type::ServerTimestamp:
    case Value::Type::ArrayUnion:
        // Never stored (writes are validated first); keep the key well-formed.
        out.append(NullTag);
        return;
    }
}

// A trailing FF cannot be raised, so it is dropped and the byte before it is raised instead: 05 02
// gives 05 03, and 05 FF gives 06. An empty prefix also gives an empty result, meaning no upper
// bound.
QByteArray prefixSuccessor(const QByteArray& prefix) {
    QByteArray next = prefix;
    while (!next.isEmpty()) {
        auto last = static_cast<unsigned char>(next.back());
        if (last != 0xFF) {
            next.back() = static_cast<char>(last + 1);
            return next;
        }
        next.chop(1);
    }
    return next;
}

} // namespace tc
