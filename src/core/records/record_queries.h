#pragma once

#include "core/records/markers_record.h"
#include "core/records/playlists_record.h"
#include "core/records/query_collection.h"
#include "core/records/sets_record.h"
#include "core/records/tracks_record.h"
#include "core/records/user_audit_logs_record.h"

#include <optional>

// The queries of each collection, with the record type's fromSnapshot as the
// record builder (see query_collection.h for the delivery and failure rules).
// Every query of sets, playlists and tracks must constrain "read_allowed"
// array-contains the signed-in user's id in its query builder, or the store
// refuses it.
namespace tc {

// Live.
Subscription querySetsRecord(DocumentStore& store,
                             const QueryBuilder& queryBuilder,
                             QObject* context,
                             RecordListCallback<SetsRecord> onList);
Subscription queryPlaylistsRecord(DocumentStore& store,
                                  const QueryBuilder& queryBuilder,
                                  QObject* context,
                                  RecordListCallback<PlaylistsRecord> onList);
Subscription queryTracksRecord(DocumentStore& store,
                               const QueryBuilder& queryBuilder,
                               QObject* context,
                               RecordListCallback<TracksRecord> onList);
// The markers under parentTrack.
Subscription queryMarkersRecord(DocumentStore& store,
                                const DocumentReference& parentTrack,
                                const QueryBuilder& queryBuilder,
                                QObject* context,
                                RecordListCallback<MarkersRecord> onList);

// One-shot: every matching track.
void queryTracksRecordOnce(DocumentStore& store,
                           const QueryBuilder& queryBuilder,
                           QObject* context,
                           RecordListResultCallback<TracksRecord> callback);
// One-shot, limited to one document: the audit logs under parentUser, or
// across every user's logs (a collection group) when parentUser is none.
void queryUserAuditLogsRecordOnce(DocumentStore& store,
                                  const std::optional<DocumentReference>& parentUser,
                                  const QueryBuilder& queryBuilder,
                                  QObject* context,
                                  RecordListResultCallback<UserAuditLogsRecord> callback);

} // namespace tc
