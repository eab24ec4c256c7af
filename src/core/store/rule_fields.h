#pragma once

#include "core/store/document_codec.h"
#include "core/values/value.h"

#include <QString>

#include <optional>

namespace tc::storeengine {

// The fields of a stored document that the access rules read of the stored
// version of a set, playlist, track or marker: who owns it and may read and
// write it ("owner_ref", "read_allowed", "write_allowed"), who made it and
// when ("created_by", "created_at", which no write changes) and the fields a
// write may not remove ("is_deleted", "set_ref", "playlist_ref", "set_name",
// "playlist_name", "order").
//
// Reads them from the document's stored bytes (either form of
// document_codec.h) without decoding the other fields, so that a document
// that no longer decodes as a whole (written by older code, nested deeper
// than reads accept) still has a known owner and writers, and its owner can
// overwrite it. The other fields are stepped over without recursion, whatever
// their nesting. A rule field that holds a map, or a list holding a map or a
// list, is not read: the result is then none, as it is for bytes that are
// damaged anywhere before the end of the top-level map. A field that is
// missing is missing from the result.
std::optional<ValueMap> readRuleFields(const char* bytes, qsizetype size, FieldNames& names);

} // namespace tc::storeengine
