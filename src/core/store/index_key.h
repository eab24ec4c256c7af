#pragma once

#include "core/values/value.h"

#include <QByteArray>
#include <QStringView>

namespace tc {

// Order-preserving binary keys for the store's index entries: for stored
// values a and b, memcmp of their encodings orders them as compareValues does
// (value_order.h), and equivalent values (3 and 3.0) encode identically. A
// key is the concatenation of several encoded parts; every part is
// self-delimiting, so concatenations compare part by part.
//
// Layout of one value: a kind tag byte (null 0x10, boolean 0x20, number 0x30,
// timestamp 0x40, string 0x50, bytes 0x60, reference 0x70, geographic point
// 0x80, list 0x90, map 0xA0), then:
//   boolean   one byte 0 or 1
//   number    the double in sortable big-endian form (NaN below -inf, -0 as
//             +0), then the exact remainder of an integer that the double
//             cannot hold: 0x80 when there is none (every double, integers up
//             to 2^53), else 0x7F/0x81 (negative/positive) and 8 sortable bytes
//   timestamp microseconds, big-endian with the sign bit flipped
//   string    UTF-8 bytes with 0x00 escaped as 00 FF, ended by 00 01
//   bytes     as a string
//   reference each path segment as a string, then 00 00
//   point     latitude and longitude as sortable doubles
//   list      the elements, then 00
//   map       key (as a string) and value per entry in key order, then 00 00
void appendIndexValue(QByteArray& out, const Value& value);

// Appends a string part (escaped UTF-8 plus terminator), as for a string value
// but without the kind tag. Used for the scope (collection path) of an entry.
void appendIndexString(QByteArray& out, QStringView text);

// Appends a 64-bit integer part (8 bytes, big-endian, sign bit flipped).
void appendIndexInteger(QByteArray& out, qint64 value);

// The smallest key greater than every key that starts with prefix; empty when
// there is none (prefix is all 0xFF bytes).
QByteArray prefixSuccessor(const QByteArray& prefix);

} // namespace tc
