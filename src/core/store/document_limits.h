#pragma once

#include "core/values/document_reference.h"
#include "core/values/error.h"
#include "core/values/value.h"

// The limits the hosted database puts on one document, and the name limit of
// our access rules, which the embedded store (and the hosted one, before it
// sends) enforces on every write (the data after server timestamps, array
// unions and dotted updates are applied), so that every stored document can
// be read back (document_codec.h reads up to 64 levels) and moved to the
// hosted database unchanged.
namespace tc::document_limits {

// Nesting: a top-level field is at depth 1; the contents of a map or list
// value are one level deeper than the value ({a: [{b: 1}]}: b is at depth 3).
constexpr int maxDepth = 20;
// Fields: every map entry at every level, inside lists too ({a: {b: 1}, c: [
// {d: 2}]} has 4).
constexpr qsizetype maxFields = 20000;
// Size: the document's encoding with its field names written out
// (encodeDocument(data) of document_codec.h), in bytes: 1 MiB.
constexpr qsizetype maxEncodedBytes = 1024 * 1024;

// Names: a set's "set_name", a playlist's "playlist_name", a track's
// "track_name" and a profile's "display_name" (top-level documents of those
// collections) hold at most this many UTF-16 code units: the 1,000 characters
// that the access rules allow, counted as the hosted database's rules count a
// string's size (a character outside the Basic Multilingual Plane counts 2).
constexpr qsizetype maxNameLength = 1000;

// What the limits measure of a document. Counting stops as soon as one of
// them passes its limit.
struct Measure {
    int depth = 0;
    qsizetype fields = 0;
    // The size of encodeDocument(data), computed without encoding; valid
    // when neither count passed its limit.
    qsizetype encodedBytes = 0;
};
Measure measure(const ValueMap& data);

// Fails with invalid-argument, naming the document, the limit and the
// measure, when data passes a limit (the name limit included).
Status check(const DocumentReference& reference, const ValueMap& data);

} // namespace tc::document_limits
