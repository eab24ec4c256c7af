#pragma once

#include "core/store/query.h"
#include "core/values/document_reference.h"
#include "core/values/error.h"
#include "core/values/timestamp.h"
#include "core/values/value.h"

#include <QString>

#include <functional>
#include <optional>

namespace tc {

// The access rules that the embedded store enforces for the signed-in user,
// the same rules as deploy/firestore.rules gives the hosted database (what
// each guarantees: docs/hosted/rules.md). "Me" below is users/{uid}.
//
//   users/{uid}                      get and write: uid only; list: nobody
//   users/{uid}/user_audit_logs/{id} read: uid only; create: uid, "date" a
//                                    string and "audit_log_changes" a list
//                                    when present; update: the same, and it
//                                    only appends to "audit_log_changes"
//                                    (the old list is the new one's start,
//                                    every other field as stored)
//   profiles/{uid}                   get: any signed-in user; list: nobody;
//                                    write: uid only, holding no field but
//                                    "display_name" (a name, as below) and
//                                    "photo_url" (https, at most 2,048)
//   sets|playlists|tracks/{id}       get and list: uid in "read_allowed" (a
//                                    missing document is refused too);
//                                    create: "owner_ref" is me and uid is in
//                                    both lists; update: uid in the stored
//                                    "write_allowed", only the owner changes
//                                    "owner_ref", "read_allowed" and
//                                    "write_allowed", nobody "created_by" or
//                                    "created_at"; and every write:
//                                    - the required fields (below) are
//                                      present on a create and never removed;
//                                    - the fields hold their types, names
//                                      at most document_limits::
//                                      maxNameLength long;
//                                    - "created_by", "updated_by" and
//                                      "deleted_by" are me whenever written,
//                                      "created_at", "updated_at" and
//                                      "deleted_at" the request's time;
//                                    - an edit names its editor: an update
//                                      changing more than the position
//                                      ("order", "set_ref",
//                                      "playlist_ref"), access, deletion and
//                                      stamp fields leaves "updated_by" me;
//                                      one changing "is_deleted" leaves
//                                      "deleted_by" me;
//                                    - a playlist's "set_ref" (a track's
//                                      "playlist_ref") names a set (a
//                                      playlist) that uid may write, when
//                                      created or changed; a new one names
//                                      in its lists only people whom the
//                                      parent's lists name
//   tracks/{trackId}/markers/{id}    read: the track is readable; write: uid
//                                    in the track's "write_allowed"; create:
//                                    "owner_ref" is me; update: "owner_ref",
//                                    "created_by" and "created_at" as stored;
//                                    types and attribution as above (the
//                                    times are the local clock's; an edit
//                                    beyond deletion and stamps leaves
//                                    "updated_by" me)
//   tracks/{trackId}/versions/v{N}   read and write as a marker; the id is
//                                    "v" + "version_number" (from 1); create:
//                                    "owner_ref" is me, "created_by" me and
//                                    "created_at" the request's time (for
//                                    version 1, or the track's own two);
//                                    update: only the lengths, the deletion
//                                    and the stamps change, and an edit
//                                    beyond deletion and stamps leaves
//                                    "updated_by" me
//   anything else                    denied
//
// Required: "owner_ref", "read_allowed", "write_allowed", "is_deleted", and
// "set_name" (sets), "set_ref" and "playlist_name" (playlists),
// "playlist_ref" and "order" (tracks); markers: "owner_ref", "is_deleted";
// versions: those two and "version_number".
//
// Without a signed-in user everything is denied. Reading a missing document
// answers not-found only where the user may read it whatever it holds (their
// own user document and audit logs, profiles, the markers of a readable
// track); elsewhere it is refused as an unreadable document is, so a read
// does not tell whether an id exists.
//
// Rules are not filters: a query must itself guarantee that every document it
// can return is readable. A query over sets, playlists or tracks therefore
// needs the filter "read_allowed" array-contains uid, or it fails as a whole;
// a collection-group query is always refused (no rule covers one).
namespace access_rules {

// The stored data of another document (the parent of a playlist or track,
// the track of a marker), or null when it does not exist; valid until the
// next call. For a write, the document as the whole batch leaves it.
using DocumentLookup = std::function<const ValueMap*(const DocumentReference&)>;

Status checkGet(const std::optional<QString>& uid,
                const DocumentReference& reference,
                const ValueMap* stored,
                const DocumentLookup& lookup);

Status
checkQuery(const std::optional<QString>& uid, const Query& query, const DocumentLookup& lookup);

// stored: the document before the write (null for a create); newData: after,
// with server timestamps resolved to requestTime.
Status checkWrite(const std::optional<QString>& uid,
                  const DocumentReference& reference,
                  const ValueMap* stored,
                  const ValueMap& newData,
                  Timestamp requestTime,
                  const DocumentLookup& lookup);

// An update of a document that does not exist, with newData the update's
// fields alone: as the hosted database judges it (by the update rule, with no
// stored document), allowed only for the user's own user document, audit
// logs (of the right types) and profile (of the right shape), where the
// update then fails with not-found; refused everywhere else, so that an
// update does not tell a missing document from one the user may not write.
Status checkUpdateOfMissing(const std::optional<QString>& uid,
                            const DocumentReference& reference,
                            const ValueMap& newData);

// The message of every refusal.
Error permissionDenied(const QString& what);

} // namespace access_rules
} // namespace tc
