#pragma once

#include "core/values/error.h"
#include "core/values/value.h"

#include <QByteArray>

namespace tc {

// The compact binary form in which the embedded store keeps a document's data.
//
//   document = format byte (1), map body
//   map body = varint entry count, then per entry: varint key length, UTF-8
//              key, value
//   value    = tag byte, then: null 0, false 1, true 2; integer 3 (zig-zag
//              varint); double 4 (8 bytes little-endian); string 5 and
//              bytes 6 (varint length, bytes); timestamp 7 (zig-zag varint
//              microseconds); point 8 (two doubles); reference 9 (varint
//              length, UTF-8 path); list 10 (varint count, values); map 11
//              (map body)
//
// Only stored kinds are encoded (the caller validates writes first). Decoding
// checks every length and tag and fails with data-loss on malformed input, so
// a damaged row is reported and skipped instead of crashing the store.
QByteArray encodeDocument(const ValueMap& data);
Result<ValueMap> decodeDocument(const char* bytes, qsizetype size);
inline Result<ValueMap> decodeDocument(const QByteArray& bytes) {
    return decodeDocument(bytes.constData(), bytes.size());
}

} // namespace tc
