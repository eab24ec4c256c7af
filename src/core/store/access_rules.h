#pragma once

#include "core/store/query.h"
#include "core/values/document_reference.h"
#include "core/values/error.h"
#include "core/values/value.h"

#include <QString>

#include <functional>
#include <optional>

namespace tc {

// The access rules that the embedded store enforces for the signed-in user,
// the same rules as deploy/firestore.rules gives the hosted database:
//
//   users/{uid}                      get: any signed-in user; list and
//                                    query: nobody; write: uid only
//   users/{uid}/user_audit_logs/{id} read and write: uid only
//   sets|playlists|tracks/{id}       read: uid in "read_allowed";
//                                    update (or set over an existing
//                                    document): uid in the stored
//                                    "write_allowed", and "owner_ref",
//                                    "read_allowed" and "write_allowed" as
//                                    stored unless the stored "owner_ref" is
//                                    users/{uid}; create: "owner_ref" is
//                                    users/{uid} and uid is in both lists of
//                                    the new data
//   tracks/{trackId}/markers/{id}    read: the track is readable; write: uid
//                                    in the track's "write_allowed"
//   anything else                    denied
//
// Without a signed-in user everything is denied. Reading a missing document
// that the user could read if it existed is allowed (the read then fails with
// not-found, as in the hosted database with these rules).
//
// Rules are not filters: a query must itself guarantee that every document it
// can return is readable. A query over sets, playlists or tracks therefore
// needs the filter "read_allowed" array-contains uid, or it fails as a whole;
// a collection-group query is always refused (no rule covers one).
namespace access_rules {

// The stored data of another document (the track of a marker); none when it
// does not exist.
using DocumentLookup = std::function<std::optional<ValueMap>(const DocumentReference&)>;

Status checkGet(const std::optional<QString>& uid,
                const DocumentReference& reference,
                const ValueMap* stored,
                const DocumentLookup& lookup);

Status
checkQuery(const std::optional<QString>& uid, const Query& query, const DocumentLookup& lookup);

// stored: the document before the write (null for a create); newData: after.
Status checkWrite(const std::optional<QString>& uid,
                  const DocumentReference& reference,
                  const ValueMap* stored,
                  const ValueMap& newData,
                  const DocumentLookup& lookup);

// The message of every refusal.
Error permissionDenied(const QString& what);

} // namespace access_rules
} // namespace tc
