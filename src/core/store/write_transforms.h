#pragma once

#include "core/store/write_batch.h"
#include "core/values/error.h"
#include "core/values/timestamp.h"
#include "core/values/value.h"

#include <optional>

namespace tc {

// How the store turns one write of a batch into the document's new data.
//
// Set replaces the document; its keys are taken literally (a "." in a key is
// part of the field name). Update changes only the given keys; each key is a
// dotted field path, and missing or non-map maps on the way are created.
//
// Special values: Value::serverTimestamp() becomes the commit time, anywhere
// in a map. Value::arrayUnion(elements) appends the elements that the current
// list lacks (equivalence as in value_order.h; repeated elements are added
// once); when the field does not hold a list it becomes a list of the
// elements. Only an update key's own array union appends to the stored list;
// an array union nested inside a value that the write replaces starts from
// nothing, as the hosted database does.

// Checks a write before anything is stored: no colour or enum value (convert
// with mapToFirestore first), specials not inside lists, no list directly
// inside a list, no empty field names; for an update, valid dotted paths none
// of which is a prefix of another. Fails with invalid-argument.
Status validateWrite(const WriteBatch::Write& write);

// The document after a set.
ValueMap applySet(ValueMap data, Timestamp commitTime);

// The document after an update of the existing data.
ValueMap applyUpdate(const ValueMap& current, const ValueMap& data, Timestamp commitTime);

} // namespace tc
