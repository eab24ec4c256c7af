/*
 * Measures one document's nesting, field count and encoded size in a single pass, and turns the
 * first limit it passes into an invalid-argument error. The check runs the walker through measure,
 * compares depth, then fields, then bytes, and looks at the name length last. The byte count is
 * added up from rules that mirror the codec's self-describing format instead of encoding anything,
 * so a change to that format must be made here as well.
 */
#include "core/store/document_limits.h"

#include <QLocale>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tc::document_limits {

namespace {

// Each byte of a varint carries seven bits, so the loop counts how many groups of seven the value
// fills: 127 takes 1 byte, 128 takes 2 and 16,384 takes 3. Zero still takes one byte.
std::uint64_t varintSize(std::uint64_t v) {
    std::uint64_t size = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++size;
    }
    return size;
}

// Interleaves negative and positive numbers so that small ones of either sign stay short: -1
// becomes 1, 1 becomes 2, -64 becomes 127 (one byte) and 64 becomes 128 (two). The left shift is
// done unsigned to keep it defined for negative values.
std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

// UTF-8 bytes of a text, a lone surrogate as U+FFFD (as the codec writes it).
std::uint64_t utf8Size(const QString& text) {
    std::uint64_t size = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            size += 1;
        } else if (c < 0x800) {
            size += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   text.at(i + 1).isLowSurrogate()) {
            // A surrogate pair is one character of four bytes, so its second half is skipped here;
            // counted by itself it would add three more.
            size += 4;
            ++i;
        } else {
            size += 3;
        }
    }
    return size;
}

std::uint64_t textSize(const QString& text) {
    const std::uint64_t bytes = utf8Size(text);
    return varintSize(bytes) + bytes;
}

// Walks the data without recursion, so that any nesting is measured safely,
// adding up the bytes of its self-describing encoding (document_codec.h) as
// it goes.
struct Walker {
    Measure result;
    std::uint64_t bytes = 1; // the format byte

    void walk(const ValueMap& data) {
        struct Pending {
            // Points into the caller's data rather than copying it, so the measured document must
            // stay unchanged and in place until the walk ends.
            const Value* value;
            int depth;
        };
        std::vector<Pending> stack;
        // Counts a map's entries and names as soon as the map is met, while the values wait on the
        // stack. An oversized map is therefore noticed before any of its values is looked at.
        const auto pushMap = [&](const ValueMap& map, int depth) {
            result.fields += map.size();
            bytes += varintSize(static_cast<std::uint64_t>(map.size()));
            for (const auto& entry : map) {
                bytes += textSize(entry.first);
                stack.push_back({&entry.second, depth});
            }
        };
        pushMap(data, 1);
        while (!stack.empty()) {
            // Leaving here keeps encodedBytes at 0, which is why the size means nothing once a
            // count has passed its limit. If the too deep value was the last one on the stack, the
            // loop simply ends, and the recorded depth still shows it.
            if (result.depth > maxDepth || result.fields > maxFields) {
                return; // a limit is passed: the write is refused anyway
            }
            const Pending next = stack.back();
            stack.pop_back();
            result.depth = std::max(result.depth, next.depth);
            const Value& value = *next.value;
            bytes += 1; // the tag
            switch (value.type()) {
            case Value::Type::Integer:
                bytes += varintSize(zigzag(value.toInteger()));
                break;
            case Value::Type::Double:
                bytes += 8;
                break;
            case Value::Type::String:
                bytes += textSize(value.toString());
                break;
            case Value::Type::Bytes: {
                const auto size = static_cast<std::uint64_t>(value.toBytes().size());
                bytes += varintSize(size) + size;
                break;
            }
            case Value::Type::Timestamp:
                bytes += varintSize(zigzag(value.toTimestamp().microseconds()));
                break;
            case Value::Type::GeoPoint:
                bytes += 16;
                break;
            case Value::Type::Reference:
                bytes += textSize(value.toReference().path());
                break;
            case Value::Type::List:
                // List elements have no names and do not count as fields; they only lie one level
                // deeper. {a: [1, 2]} gives 1 field, depth 2 and 10 bytes: format 1, map count 1,
                // name 2, tag 1, list count 1, and 2 for each integer.
                bytes += varintSize(static_cast<std::uint64_t>(value.toList().size()));
                for (const Value& element : value.toList()) {
                    stack.push_back({&element, next.depth + 1});
                }
                break;
            case Value::Type::Map:
                pushMap(value.toMap(), next.depth + 1);
                break;
            default: // null, booleans; the kinds a write never stores
                break;
            }
        }
        result.encodedBytes = static_cast<qsizetype>(bytes);
    }
};

// Groups digits the English way whatever the user's locale, to suit the English messages: 20000
// becomes "20,000".
QString number(qsizetype n) {
    return QLocale(QLocale::English).toString(static_cast<qlonglong>(n));
}

// The name field of a document of `reference`'s collection, or none.
const char* nameField(const DocumentReference& reference) {
    const QString& path = reference.path();
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    // Exactly one slash marks a top-level document: "sets/s1" goes on, while "sets/s1/tracks/t1"
    // has a second slash and gets no name limit.
    if (slash < 0 || path.indexOf(QLatin1Char('/'), slash + 1) >= 0) {
        return nullptr; // not a top-level document
    }
    const QStringView collection = QStringView(path).left(slash);
    if (collection == u"sets") {
        return "set_name";
    }
    if (collection == u"playlists") {
        return "playlist_name";
    }
    if (collection == u"tracks") {
        return "track_name";
    }
    if (collection == u"profiles") {
        return "display_name";
    }
    return nullptr;
}

} // namespace

Measure measure(const ValueMap& data) {
    Walker walker;
    walker.walk(data);
    return walker.result;
}

Status check(const DocumentReference& reference, const ValueMap& data) {
    const Measure m = measure(data);
    if (m.depth > maxDepth) {
        return Error{ErrorCode::InvalidArgument,
                     QStringLiteral("The document %1 nests fields more than %2 levels deep; a "
                                    "document may nest at most %2 levels of maps and lists.")
                         .arg(reference.path())
                         .arg(maxDepth)};
    }
    if (m.fields > maxFields) {
        return Error{ErrorCode::InvalidArgument,
                     QStringLiteral("The document %1 has more than %2 fields; a document may "
                                    "have at most %2, counting the fields inside maps.")
                         .arg(reference.path(), number(maxFields))};
    }
    // The size is complete only because both counts were found within their limits above, so this
    // test has to stay after them.
    const qsizetype bytes = m.encodedBytes;
    if (bytes > maxEncodedBytes) {
        return Error{ErrorCode::InvalidArgument,
                     QStringLiteral("The document %1 takes %2 bytes; a document may take at "
                                    "most %3 bytes (1 MiB).")
                         .arg(reference.path(), number(bytes), number(maxEncodedBytes))};
    }
    if (const char* key = nameField(reference)) {
        const Value* name = data.find(QLatin1String(key));
        // A missing name, or one that is not text, passes: only the length is judged here. A name
        // of exactly maxNameLength units is still accepted.
        const QString* text = name ? name->getIf<QString>() : nullptr;
        if (text && text->size() > maxNameLength) {
            return Error{ErrorCode::InvalidArgument,
                         QStringLiteral("The %1 of %2 is %3 characters long; a name may have at "
                                        "most %4.")
                             .arg(QLatin1String(key),
                                  reference.path(),
                                  number(text->size()),
                                  number(maxNameLength))};
        }
    }
    return Done{};
}

} // namespace tc::document_limits
