/*
 * Picks the rule fields out of a stored document's bytes without decoding the whole document.
 * readRuleFields walks the top-level entries with a Reader, which keeps the current position and
 * the end of the buffer. skipValue moves that Reader past each value, so the distance moved gives
 * the value's extent. The bytes of a wanted value are then wrapped as a small document of their
 * own and handed to decodeDocument. Any failed read ends the walk with no result, even if earlier
 * fields were already collected.
 */
#include "core/store/rule_fields.h"

#include <QStringList>

#include <cstdint>
#include <vector>

namespace tc::storeengine {

namespace {

// Stored forms and value tags, as document_codec.h lays them out.
constexpr unsigned char selfDescribingFormat = 1;
constexpr unsigned char numberedFormat = 2;
enum Tag : unsigned char {
    NullTag = 0,
    FalseTag = 1,
    TrueTag = 2,
    IntegerTag = 3,
    DoubleTag = 4,
    StringTag = 5,
    BytesTag = 6,
    TimestampTag = 7,
    GeoPointTag = 8,
    ReferenceTag = 9,
    ListTag = 10,
    MapTag = 11,
};

// A cursor over bytes it does not own; the buffer must outlive it. After a failed read the
// position may already have moved, so callers give up instead of retrying.
class Reader {
public:
    Reader(const char* p, qsizetype n) : m_p(p), m_end(p + n) {}

    const char* position() const { return m_p; }

    bool byte(unsigned char& out) {
        if (m_p == m_end) {
            return false;
        }
        out = static_cast<unsigned char>(*m_p++);
        return true;
    }

    // Seven bits per byte, lowest group first, with the high bit set on all but the last: AC 02
    // gives 0x2C + (2 << 7) = 300. A tenth byte that still has the high bit set fails.
    bool varint(std::uint64_t& out) {
        out = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            unsigned char b = 0;
            if (!byte(b)) {
                return false;
            }
            out |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) {
                return true;
            }
        }
        return false;
    }

    // Compares against the bytes left rather than computing m_p + n first, so a huge length from
    // damaged data cannot carry the pointer past the end.
    bool skip(std::uint64_t n) {
        if (static_cast<std::uint64_t>(m_end - m_p) < n) {
            return false;
        }
        m_p += n;
        return true;
    }

    bool bytes(const char*& start, qsizetype& length) {
        std::uint64_t n = 0;
        if (!varint(n) || static_cast<std::uint64_t>(m_end - m_p) < n) {
            return false;
        }
        start = m_p;
        length = static_cast<qsizetype>(n);
        m_p += length;
        return true;
    }

private:
    const char* m_p;
    const char* m_end;
};

// Steps over one value, however deeply nested, with a stack of its open
// lists and maps instead of recursion. *hasMap: a map was met on the way.
bool skipValue(Reader& reader, bool numbered, bool* hasMap) {
    struct Open {
        std::uint64_t remaining;
        bool map;
    };
    // Starts with an imaginary list of one element, the value to step over; the loop ends once
    // that and everything opened inside it is used up.
    std::vector<Open> open{{1, false}};
    while (!open.empty()) {
        if (open.back().remaining == 0) {
            open.pop_back();
            continue;
        }
        // Counted before the value is read, because a nested list or map is pushed on top and this
        // level resumes only after that one is popped.
        --open.back().remaining;
        if (open.back().map) {
            std::uint64_t name = 0;
            // A map entry's name is a bare number in the numbered form, but a length followed by
            // text in the other.
            if (!(numbered ? reader.varint(name) : reader.varint(name) && reader.skip(name))) {
                return false;
            }
        }
        unsigned char tag = 0;
        std::uint64_t n = 0;
        if (!reader.byte(tag)) {
            return false;
        }
        switch (tag) {
        case NullTag:
        case FalseTag:
        case TrueTag:
            break;
        case IntegerTag:
        case TimestampTag:
            if (!reader.varint(n)) {
                return false;
            }
            break;
        case DoubleTag:
            if (!reader.skip(8)) {
                return false;
            }
            break;
        case GeoPointTag:
            if (!reader.skip(16)) {
                return false;
            }
            break;
        case StringTag:
        case BytesTag:
        case ReferenceTag:
            if (!reader.varint(n) || !reader.skip(n)) {
                return false;
            }
            break;
        case ListTag:
        case MapTag:
            if (!reader.varint(n)) {
                return false;
            }
            *hasMap = *hasMap || tag == MapTag;
            // The count needs no check against the remaining bytes: each element takes at least a
            // tag byte, so an excessive count fails when the input runs out.
            open.push_back({n, tag == MapTag});
            break;
        default:
            return false;
        }
    }
    return true;
}

// The inverse of Reader::varint: 300 becomes AC 02, and 0 becomes a single zero byte.
void putVarint(QByteArray& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.append(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.append(static_cast<char>(v));
}

bool isRuleField(const QString& name) {
    static const QStringList fields{
        QStringLiteral("owner_ref"),
        QStringLiteral("read_allowed"),
        QStringLiteral("write_allowed"),
        QStringLiteral("is_deleted"),
        QStringLiteral("created_by"),
        QStringLiteral("created_at"),
        QStringLiteral("set_ref"),
        QStringLiteral("playlist_ref"),
        QStringLiteral("set_name"),
        QStringLiteral("playlist_name"),
        QStringLiteral("order"),
    };
    return fields.contains(name);
}

} // namespace

// An empty map means a readable document without rule fields, while none means unreadable bytes;
// StoreEngine::commit turns none into an empty map.
std::optional<ValueMap> readRuleFields(const char* bytes, qsizetype size, FieldNames& names) {
    Reader reader(bytes, size);
    unsigned char format = 0;
    std::uint64_t count = 0;
    if (!reader.byte(format) || (format != selfDescribingFormat && format != numberedFormat) ||
        !reader.varint(count)) {
        return std::nullopt;
    }
    const bool numbered = format == numberedFormat;
    ValueMap fields;
    for (std::uint64_t i = 0; i < count; ++i) {
        QString name;
        if (numbered) {
            std::uint64_t number = 0;
            // Without the range check the cast would drop the high bits, and 0x100000001 would
            // pass as field 1.
            if (!reader.varint(number) || number > 0xFFFFFFFFu) {
                return std::nullopt;
            }
            const QString* known = names.nameOf(static_cast<quint32>(number));
            if (!known) {
                return std::nullopt;
            }
            name = *known;
        } else {
            const char* text = nullptr;
            qsizetype length = 0;
            if (!reader.bytes(text, length)) {
                return std::nullopt;
            }
            name = QString::fromUtf8(text, length);
        }
        const char* valueStart = reader.position();
        bool hasMap = false;
        // Runs before the name is tested, since the next field's start is known only once this
        // value has been stepped over.
        if (!skipValue(reader, numbered, &hasMap)) {
            return std::nullopt;
        }
        if (!isRuleField(name)) {
            continue;
        }
        if (hasMap) {
            return std::nullopt; // not a value the rules could read either
        }
        // The value alone, as a self-describing one-field document: values
        // without maps are encoded alike in both forms.
        QByteArray one;
        // For is_deleted holding true this builds 01 01 0A, the ten name bytes, then the tag 02.
        one.append(static_cast<char>(selfDescribingFormat));
        putVarint(one, 1);
        const QByteArray utf8 = name.toUtf8();
        putVarint(one, static_cast<std::uint64_t>(utf8.size()));
        one.append(utf8);
        one.append(valueStart, reader.position() - valueStart);
        Result<ValueMap> decoded = decodeDocument(one);
        if (!decoded) {
            return std::nullopt;
        }
        for (const auto& [key, value] : *decoded) {
            fields.insert(key, value);
        }
    }
    return fields;
}

} // namespace tc::storeengine
