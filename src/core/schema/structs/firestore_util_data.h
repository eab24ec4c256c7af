#pragma once

#include "core/values/value.h"

namespace tc {

// Write options that every stored structure carries.
//
// fieldValues: special values (server timestamp, array union) to add under
// their keys on write; empty in this program. clearUnsetFields: a write
// replaces the whole nested map instead of merging into it. create: the
// structure is written as part of a new document, so its dotted keys are
// folded into nested maps (addFieldValueStructData). delete_: the structure is
// to be removed (kept for completeness; nothing sets it).
//
// A structure made by a constructor or a map reader carries these defaults;
// the update helpers (updateSetCollaboratorStruct and the like) change them.
struct FirestoreUtilData {
    ValueMap fieldValues{};
    bool clearUnsetFields = true;
    bool create = false;
    bool delete_ = false;

    friend bool operator==(const FirestoreUtilData&, const FirestoreUtilData&) = default;
};

} // namespace tc
