#pragma once

#include "core/values/error.h"
#include "core/values/value.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tc {

// The numbers that stand for field names in stored documents (every document
// repeats the same few dozen names; a number takes one byte). The store keeps
// the dictionary in its database.
class FieldNames {
public:
    virtual ~FieldNames() = default;
    // The number of a name, adding the name when it is new; none on failure.
    virtual std::optional<quint32> numberFor(const QString& name) = 0;
    // The name of a number; nullptr when the number is unknown. The pointer
    // may dangle after the next call of either function (the dictionary may
    // grow), so callers copy the name before they call again.
    virtual const QString* nameOf(quint32 number) = 0;
};

// The compact binary form of a document's data, in two variants:
//
//   self-describing (format byte 1): field names written out, for data kept
//     on its own (the search index's records);
//   numbered (format byte 2): field names as FieldNames numbers, as the
//     document store keeps its documents.
//
//   document = format byte, map body
//   map body = varint entry count, then per entry: the field name (format 1:
//              varint length and UTF-8 bytes; format 2: varint number), value
//   value    = tag byte, then: null 0, false 1, true 2; integer 3 (zig-zag
//              varint); double 4 (8 bytes little-endian); string 5 and
//              bytes 6 (varint length, bytes); timestamp 7 (zig-zag varint
//              microseconds); point 8 (two doubles); reference 9 (varint
//              length, UTF-8 path); list 10 (varint count, values); map 11
//              (map body)
//
// Only stored kinds are encoded (the caller validates writes first). Decoding
// checks every length, tag and name number and fails with data-loss on
// malformed input, so a damaged row is reported and skipped instead of
// crashing the store.
QByteArray encodeDocument(const ValueMap& data);
Result<ValueMap> decodeDocument(const char* bytes, qsizetype size);
inline Result<ValueMap> decodeDocument(const QByteArray& bytes) {
    return decodeDocument(bytes.constData(), bytes.size());
}

// The numbered variant; decoding also reads the self-describing one.
Result<QByteArray> encodeDocument(const ValueMap& data, FieldNames& names);
Result<ValueMap> decodeDocument(const char* bytes, qsizetype size, FieldNames& names);
inline Result<ValueMap> decodeDocument(const QByteArray& bytes, FieldNames& names) {
    return decodeDocument(bytes.constData(), bytes.size(), names);
}

} // namespace tc
