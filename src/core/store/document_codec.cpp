/*
 * Turns a document's ValueMap into compact bytes and back. Encoder walks the data recursively and
 * appends each map entry as a key and a tagged value; Decoder reads the same layout through
 * Reader, which checks what is left of the input before it moves on. With a FieldNames the keys
 * are stored as numbers, without one as text. Decoding goes through one InternCache per thread, so
 * field names, references and short lists that repeat between documents are built once and then
 * shared.
 */
#include "core/store/document_codec.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tc {

namespace {

// The first byte of an encoding, by which Decoder::document decides how the keys are read. Stored
// data carries these values, so they must keep their meaning, and a changed layout needs a new
// number.
constexpr char selfDescribingFormat = 1;
constexpr char numberedFormat = 2;
// The deepest value Decoder::readValue accepts, counting top-level fields as depth 1. It bounds
// the recursion, so damaged input cannot exhaust the stack.
constexpr int maxDepth = 64;
// Measured over the whole list, its tag and count included: a list of two 30-byte strings takes 2
// + 2 * 32 = 66 bytes and is not shared.
constexpr qsizetype maxSharedList = 64; // bytes of encoding

// These numbers are part of the stored data, so an existing one must not change. A new tag needs a
// case in Encoder::value and in Decoder::readValue; until Reader::skipScalarValue knows it too,
// lists that hold it are decoded but not shared.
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

// Writes seven bits per byte, lowest first, with the high bit set on every byte but the last: 300
// becomes AC 02. Zero still takes one byte, and 64 bits need at most ten, the size of the buffer.
void putVarint(QByteArray& out, std::uint64_t v) {
    char buf[10];
    int n = 0;
    while (v >= 0x80) {
        buf[n++] = static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    buf[n++] = static_cast<char>(v);
    out.append(buf, n);
}

// Moves the sign into the lowest bit, so that small negative numbers stay short as varints: 0, -1,
// 1, -2 become 0, 1, 2, 3. The right shift yields all ones for a negative number and zero
// otherwise.
std::uint64_t zigzag(std::int64_t v) {
    return (std::bit_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

// The inverse of zigzag: the parenthesis is all ones when the lowest bit is set and zero
// otherwise. For 5 it gives 2 ^ ~0, which is -3. Unsigned arithmetic keeps this defined for every
// input.
std::int64_t unzigzag(std::uint64_t v) {
    return std::bit_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1));
}

// Shifting, rather than copying memory, fixes the order to lowest byte first whatever the
// machine's own order is. The bit pattern is kept exactly, so -0.0 and NaN payloads are stored as
// they are.
void putDouble(QByteArray& out, double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    char buf[8];
    for (int i = 0; i < 8; ++i) {
        buf[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
    out.append(buf, 8);
}

// Writes the length in UTF-8 bytes, not in characters, and then the text, the form Reader::bytes
// takes apart.
void putString(QByteArray& out, const QString& s) {
    // Most strings are short; encode into a stack buffer when they fit.
    const qsizetype maxBytes = s.size() * 3;
    // One UTF-16 unit gives at most three bytes, and a surrogate pair four for its two units, so
    // texts of up to 85 units are sure to fit the buffer and the loop needs no bounds check.
    if (maxBytes <= 256) {
        char buf[256];
        qsizetype n = 0;
        for (qsizetype i = 0; i < s.size(); ++i) {
            char32_t c = s.at(i).unicode();
            // A valid pair is joined into one code point and its second half skipped; a surrogate
            // left without a partner becomes U+FFFD, since UTF-8 cannot express it.
            if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
                c = QChar::surrogateToUcs4(static_cast<char16_t>(c), s.at(i + 1).unicode());
                ++i;
            } else if (QChar::isSurrogate(c)) {
                c = 0xFFFD;
            }
            if (c < 0x80) {
                buf[n++] = static_cast<char>(c);
            } else if (c < 0x800) {
                buf[n++] = static_cast<char>(0xC0 | (c >> 6));
                buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                buf[n++] = static_cast<char>(0xE0 | (c >> 12));
                buf[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
            } else {
                buf[n++] = static_cast<char>(0xF0 | (c >> 18));
                buf[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                buf[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                buf[n++] = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        putVarint(out, static_cast<std::uint64_t>(n));
        out.append(buf, n);
        return;
    }
    const QByteArray utf8 = s.toUtf8();
    putVarint(out, static_cast<std::uint64_t>(utf8.size()));
    out.append(utf8);
}

struct Encoder;

void putTag(QByteArray& out, Tag tag) {
    out.append(static_cast<char>(tag));
}

// Appends to a buffer the caller owns. Once failed is set, the buffer holds an incomplete encoding
// and must be discarded; enclosing maps and lists may still append to it on the way out.
struct Encoder {
    QByteArray& out;
    FieldNames* names; // none: names written out
    bool failed = false;

    // Writes the entry count first, because the format has no end mark: Decoder::mapBody reads
    // exactly that many entries. The top-level document is a bare map body without a MapTag.
    void mapBody(const ValueMap& map) {
        putVarint(out, static_cast<std::uint64_t>(map.size()));
        for (const auto& [key, value] : map) {
            if (names) {
                const std::optional<quint32> number = names->numberFor(key);
                if (!number) {
                    failed = true;
                    return;
                }
                putVarint(out, *number);
            } else {
                putString(out, key);
            }
            // The loop variable hides the method of the same name, hence the explicit this.
            this->value(value);
        }
    }

    // Recurses through lists and maps without a depth check of its own, so the caller has to bound
    // the nesting first; data deeper than maxDepth would be encoded but refused on reading.
    void value(const Value& v) {
        switch (v.type()) {
        case Value::Type::Boolean:
            putTag(out, v.toBool() ? TrueTag : FalseTag);
            return;
        case Value::Type::Integer:
            putTag(out, IntegerTag);
            putVarint(out, zigzag(v.toInteger()));
            return;
        case Value::Type::Double:
            putTag(out, DoubleTag);
            putDouble(out, v.toDouble());
            return;
        case Value::Type::String:
            putTag(out, StringTag);
            putString(out, v.toString());
            return;
        case Value::Type::Bytes:
            putTag(out, BytesTag);
            putVarint(out, static_cast<std::uint64_t>(v.toBytes().size()));
            out.append(v.toBytes());
            return;
        case Value::Type::Timestamp:
            putTag(out, TimestampTag);
            putVarint(out, zigzag(v.toTimestamp().microseconds()));
            return;
        case Value::Type::GeoPoint:
            putTag(out, GeoPointTag);
            putDouble(out, v.toLatLng().latitude());
            putDouble(out, v.toLatLng().longitude());
            return;
        case Value::Type::Reference:
            putTag(out, ReferenceTag);
            putString(out, v.toReference().path());
            return;
        case Value::Type::List:
            putTag(out, ListTag);
            putVarint(out, v.toList().size());
            for (const Value& element : v.toList()) {
                value(element);
            }
            return;
        case Value::Type::Map:
            putTag(out, MapTag);
            mapBody(v.toMap());
            return;
        case Value::Type::Null:
        case Value::Type::Color:
        case Value::Type::Enum:
        case Value::Type::ServerTimestamp:
        case Value::Type::ArrayUnion:
            // Writes are validated before they are encoded; nothing else reaches here.
            putTag(out, NullTag);
            return;
        }
    }
};

// Decoded reference paths and written-out field names repeat across
// documents; sharing one DocumentReference or QString per distinct text saves
// an allocation (and for references a path validation) per occurrence. The
// caches are per thread and bounded.
//
// Every answer is a copy (QString, DocumentReference and Value are
// implicitly shared, so a copy costs a reference count): a later insert may
// rehash or clear a table, so nothing may keep pointing into one.
class InternCache {
public:
    QString key(const char* p, qsizetype n) {
        // The probe only borrows the input's bytes, so a hit costs no allocation for the lookup
        // key. It must not be stored, since the input may be gone after the call.
        const auto probe = QByteArray::fromRawData(p, n);
        auto it = m_keys.constFind(probe);
        if (it != m_keys.constEnd()) {
            return *it;
        }
        // Dropping the whole table keeps the bound simple; entries still in use elsewhere survive
        // through their own reference counts.
        if (m_keys.size() > 4096) {
            m_keys.clear();
        }
        // The stored key is a deep copy, unlike the probe, because the cache outlives the input.
        return *m_keys.insert(QByteArray(p, n), QString::fromUtf8(p, n));
    }

    // Failed parses are remembered as well: an invalid path is stored as an empty optional, so
    // meeting it again gives the same refusal without another parse.
    std::optional<DocumentReference> reference(const char* p, qsizetype n) {
        const auto probe = QByteArray::fromRawData(p, n);
        auto it = m_references.constFind(probe);
        if (it != m_references.constEnd()) {
            return *it;
        }
        if (m_references.size() > 65536) {
            m_references.clear();
        }
        return *m_references.insert(QByteArray(p, n),
                                    DocumentReference::tryParse(QString::fromUtf8(p, n)));
    }

    // A decoded short list, shared between the documents that hold the same
    // one (access lists repeat across thousands of documents). Sharing is
    // safe: lists are copy-on-write.
    std::optional<Value> list(const char* p, qsizetype n) const {
        auto it = m_lists.constFind(QByteArray::fromRawData(p, n));
        return it == m_lists.constEnd() ? std::nullopt : std::optional<Value>(*it);
    }
    // The key is the list's full encoding, tag included. Callers pass only lists that decoded
    // without error and hold no maps.
    void rememberList(const char* p, qsizetype n, const Value& list) {
        if (m_lists.size() > 4096) {
            m_lists.clear();
        }
        m_lists.insert(QByteArray(p, n), list);
    }

private:
    QHash<QByteArray, QString> m_keys;
    QHash<QByteArray, std::optional<DocumentReference>> m_references;
    QHash<QByteArray, Value> m_lists;
};

// A cursor over bytes it does not own; the input must outlive it. The methods return false when
// the input is too short, and a caller then gives up the whole document, so the position after a
// failure does not matter.
class Reader {
public:
    // Decoder::readValue moves a copy of its reader back by one byte, which the public methods do
    // not offer.
    friend class Decoder;
    Reader(const char* p, qsizetype n) : m_p(p), m_end(p + n) {}

    bool atEnd() const { return m_p == m_end; }

    bool byte(unsigned char& out) {
        if (m_p == m_end) {
            return false;
        }
        out = static_cast<unsigned char>(*m_p++);
        return true;
    }

    // Reads at most ten bytes, at shifts 0 to 63. It fails when the input ends early or when the
    // tenth byte still announces another one.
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

    bool bytes(const char*& start, qsizetype& length) {
        std::uint64_t n = 0;
        // The length is compared with what remains while still unsigned and before the pointer
        // moves, so a huge damaged length can neither turn negative nor carry the cursor past the
        // end.
        if (!varint(n) || n > static_cast<std::uint64_t>(m_end - m_p)) {
            return false;
        }
        // The result points into the input and is not copied; callers copy what they keep.
        start = m_p;
        length = static_cast<qsizetype>(n);
        m_p += length;
        return true;
    }

    bool real(double& out) {
        if (m_end - m_p < 8) {
            return false;
        }
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(m_p[i])) << (8 * i);
        }
        m_p += 8;
        out = std::bit_cast<double>(bits);
        return true;
    }

    const char* position() const { return m_p; }
    qsizetype remaining() const { return m_end - m_p; }

    bool skip(qsizetype n) {
        if (m_end - m_p < n) {
            return false;
        }
        m_p += n;
        return true;
    }

    // Steps over one value of scalars and lists of scalars without decoding
    // it; false at a map (or on damage).
    bool skipScalarValue(int depth) {
        unsigned char tag = 0;
        // Applies the same depth rule as Decoder::readValue, so a list taken from the cache is no
        // deeper than one decoded in full.
        if (depth > maxDepth || !byte(tag)) {
            return false;
        }
        std::uint64_t n = 0;
        const char* start = nullptr;
        qsizetype length = 0;
        switch (tag) {
        case NullTag:
        case FalseTag:
        case TrueTag:
            return true;
        case IntegerTag:
        case TimestampTag:
            return varint(n);
        case DoubleTag:
            return skip(8);
        case GeoPointTag:
            return skip(16);
        case StringTag:
        case BytesTag:
        case ReferenceTag:
            return bytes(start, length);
        case ListTag:
            if (!varint(n)) {
                return false;
            }
            // A damaged count cannot keep this running for long: each element consumes at least
            // its tag byte, so the loop stops at the end of the input.
            for (std::uint64_t i = 0; i < n; ++i) {
                if (!skipScalarValue(depth + 1)) {
                    return false;
                }
            }
            return true;
        // Maps end the scan on purpose. Their keys may be numbers whose meaning depends on the
        // FieldNames in use, while the list cache is keyed by bytes alone and shared by all
        // decoding on the thread.
        default:
            return false;
        }
    }

private:
    const char* m_p;
    const char* m_end;
};

// Decodes one document and is then done: the reader's position, the key format and the error text
// belong to that single pass.
class Decoder {
public:
    Decoder(const char* p, qsizetype n, InternCache& cache, FieldNames* names)
        : m_reader(p, n),
          m_cache(cache),
          m_names(names) {}

    Result<ValueMap> document() {
        unsigned char version = 0;
        if (!m_reader.byte(version)) {
            return fail(QStringLiteral("empty"));
        }
        // Numbered data without a dictionary falls through to the unknown format error, since its
        // keys could not be resolved. Self-describing data is read whether or not a dictionary was
        // given.
        if (version == static_cast<unsigned char>(numberedFormat) && m_names) {
            m_numbered = true;
        } else if (version != static_cast<unsigned char>(selfDescribingFormat)) {
            return fail(QStringLiteral("unknown format %1").arg(version));
        }
        ValueMap map;
        if (!mapBody(map, 0)) {
            return fail(m_error);
        }
        // Leftover bytes mean that a count or length was wrong, so the data is refused even though
        // every value was readable.
        if (!m_reader.atEnd()) {
            return fail(QStringLiteral("trailing bytes"));
        }
        return map;
    }

private:
    static Error fail(const QString& why) {
        return Error{ErrorCode::DataLoss,
                     QStringLiteral("The stored document data is damaged (%1).").arg(why)};
    }

    // Returns false so that a check can record its reason and give up in one statement. Callers
    // further out pass the false on without calling this again, which keeps the innermost reason
    // for document().
    bool bad(const char* why) {
        m_error = QString::fromLatin1(why);
        return false;
    }

    // The depth is that of the map itself, 0 for the document, and its entries are read one level
    // deeper.
    bool mapBody(ValueMap& map, int depth) {
        std::uint64_t count = 0;
        if (!m_reader.varint(count)) {
            return bad("truncated map");
        }
        // Every entry takes at least two bytes: bound the reservation by what
        // the input can hold.
        map.reserve(static_cast<qsizetype>(
            std::min<std::uint64_t>(count, static_cast<std::uint64_t>(m_reader.remaining() / 2))));
        for (std::uint64_t i = 0; i < count; ++i) {
            // The name is copied before the value is decoded: decoding it may
            // add names to the dictionary or the cache, which may move the
            // text a pointer from them would point to.
            QString name;
            if (m_numbered) {
                std::uint64_t number = 0;
                if (!m_reader.varint(number)) {
                    return bad("truncated key");
                }
                // The range check comes before the cast: 4294967297 would otherwise be cut to 1
                // and silently pick another field's name.
                const QString* known =
                    number <= 0xFFFFFFFFu ? m_names->nameOf(static_cast<quint32>(number)) : nullptr;
                if (!known) {
                    return bad("unknown field name number");
                }
                name = *known;
            } else {
                const char* key = nullptr;
                qsizetype keyLength = 0;
                if (!m_reader.bytes(key, keyLength)) {
                    return bad("truncated key");
                }
                name = m_cache.key(key, keyLength);
            }
            Value value;
            if (!readValue(value, depth + 1)) {
                return false;
            }
            map.insert(name, std::move(value));
        }
        return true;
    }

    // Reads the tag and then the payload that belongs to it; lists and maps recurse with a greater
    // depth. On failure the reason is in m_error.
    bool readValue(Value& out, int depth) {
        if (depth > maxDepth) {
            return bad("nested too deeply");
        }
        unsigned char tag = 0;
        if (!m_reader.byte(tag)) {
            return bad("truncated value");
        }
        switch (tag) {
        case NullTag:
            out = Value();
            return true;
        case FalseTag:
        case TrueTag:
            out = Value(tag == TrueTag);
            return true;
        case IntegerTag:
        case TimestampTag: {
            std::uint64_t raw = 0;
            if (!m_reader.varint(raw)) {
                return bad("truncated number");
            }
            const std::int64_t n = unzigzag(raw);
            out = tag == IntegerTag ? Value(n) : Value(Timestamp::fromMicroseconds(n));
            return true;
        }
        case DoubleTag: {
            double d = 0;
            if (!m_reader.real(d)) {
                return bad("truncated double");
            }
            out = Value(d);
            return true;
        }
        case StringTag:
        case BytesTag: {
            const char* p = nullptr;
            qsizetype n = 0;
            if (!m_reader.bytes(p, n)) {
                return bad("truncated string");
            }
            out = tag == StringTag ? Value(QString::fromUtf8(p, n)) : Value(QByteArray(p, n));
            return true;
        }
        case GeoPointTag: {
            double lat = 0;
            double lng = 0;
            if (!m_reader.real(lat) || !m_reader.real(lng)) {
                return bad("truncated point");
            }
            out = Value(LatLng(lat, lng));
            return true;
        }
        case ReferenceTag: {
            const char* p = nullptr;
            qsizetype n = 0;
            if (!m_reader.bytes(p, n)) {
                return bad("truncated reference");
            }
            std::optional<DocumentReference> reference = m_cache.reference(p, n);
            if (!reference) {
                return bad("invalid reference path");
            }
            out = Value(std::move(*reference));
            return true;
        }
        case ListTag: {
            // Short lists of scalars (access lists) repeat across documents:
            // share one decoded copy per encoding.
            const char* start = m_reader.position() - 1;
            // The scan runs on a copy, so when it fails or finds nothing in the cache, m_reader
            // still stands just behind the tag, ready for the full decoding below.
            Reader probe = m_reader;
            --probe.m_p; // back to the tag
            // Stays -1 when the list holds a map or is damaged, which also keeps it from being
            // remembered at the end.
            qsizetype span = -1;
            if (probe.skipScalarValue(depth)) {
                span = probe.position() - start;
                if (span <= maxSharedList) {
                    if (std::optional<Value> known = m_cache.list(start, span)) {
                        out = std::move(*known);
                        // Taking over the scanned position moves past the whole list, as decoding
                        // it would have done.
                        m_reader = probe;
                        return true;
                    }
                }
            }
            std::uint64_t count = 0;
            if (!m_reader.varint(count)) {
                return bad("truncated list");
            }
            ValueList list;
            // Every element takes at least one byte: bound the reservation.
            list.reserve(static_cast<size_t>(std::min<std::uint64_t>(count, 1024)));
            for (std::uint64_t i = 0; i < count; ++i) {
                Value element;
                if (!readValue(element, depth + 1)) {
                    return false;
                }
                list.push_back(std::move(element));
            }
            out = Value(std::move(list));
            // Only a list whose elements were all decoded gets here, so one with an invalid
            // reference path, which the scan does not notice, never enters the cache.
            if (span >= 0 && span <= maxSharedList) {
                m_cache.rememberList(start, span, out);
            }
            return true;
        }
        case MapTag: {
            ValueMap map;
            if (!mapBody(map, depth)) {
                return false;
            }
            out = Value(std::move(map));
            return true;
        }
        default:
            return bad("unknown value tag");
        }
    }

    Reader m_reader;
    InternCache& m_cache;
    FieldNames* m_names; // none: only the self-describing format is readable
    bool m_numbered = false;
    QString m_error;
};

} // namespace

QByteArray encodeDocument(const ValueMap& data) {
    QByteArray out;
    out.reserve(256);
    out.append(selfDescribingFormat);
    Encoder encoder{out, nullptr};
    encoder.mapBody(data);
    return out;
}

Result<QByteArray> encodeDocument(const ValueMap& data, FieldNames& names) {
    QByteArray out;
    out.reserve(256);
    out.append(numberedFormat);
    Encoder encoder{out, &names};
    encoder.mapBody(data);
    // Checked once at the end, because a failure deep inside nested maps only sets the flag. The
    // partial bytes are dropped.
    if (encoder.failed) {
        return Error{ErrorCode::Unavailable, QStringLiteral("A field name could not be stored.")};
    }
    return out;
}

namespace {
// One cache per thread needs no locking and lives until the thread ends, across all decodeDocument
// calls and whichever dictionary they use.
InternCache& internCache() {
    thread_local InternCache cache;
    return cache;
}
} // namespace

Result<ValueMap> decodeDocument(const char* bytes, qsizetype size) {
    return Decoder(bytes, size, internCache(), nullptr).document();
}

Result<ValueMap> decodeDocument(const char* bytes, qsizetype size, FieldNames& names) {
    return Decoder(bytes, size, internCache(), &names).document();
}

} // namespace tc
