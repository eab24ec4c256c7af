/*
 * Ties the collection and the fromSnapshot of each record type to the generic queries. The live
 * functions hand back the Subscription of queryCollection, while the one-shot functions return
 * nothing and answer through their callback. The query builder is passed on untouched and no
 * filter is added here, so access and deletion conditions have to come from the caller.
 */
#include "core/records/record_queries.h"

namespace tc {

Subscription querySetsRecord(DocumentStore& store,
                             const QueryBuilder& queryBuilder,
                             QObject* context,
                             RecordListCallback<SetsRecord> onList) {
    // The record type is spelled out because it cannot be deduced from the address of
    // fromSnapshot, which has to convert to a std::function first.
    return queryCollection<SetsRecord>(store,
                                       SetsRecord::collection(),
                                       &SetsRecord::fromSnapshot,
                                       queryBuilder,
                                       context,
                                       std::move(onList));
}

Subscription queryPlaylistsRecord(DocumentStore& store,
                                  const QueryBuilder& queryBuilder,
                                  QObject* context,
                                  RecordListCallback<PlaylistsRecord> onList) {
    // An empty builder asks for the whole collection, including playlists marked as deleted.
    return queryCollection<PlaylistsRecord>(store,
                                            PlaylistsRecord::collection(),
                                            &PlaylistsRecord::fromSnapshot,
                                            queryBuilder,
                                            context,
                                            std::move(onList));
}

Subscription queryTracksRecord(DocumentStore& store,
                               const QueryBuilder& queryBuilder,
                               QObject* context,
                               RecordListCallback<TracksRecord> onList) {
    // A track whose fields do not convert is dropped from the list, so five matching documents
    // with one bad field among them arrive as four records.
    return queryCollection<TracksRecord>(store,
                                         TracksRecord::collection(),
                                         &TracksRecord::fromSnapshot,
                                         queryBuilder,
                                         context,
                                         std::move(onList));
}

Subscription queryMarkersRecord(DocumentStore& store,
                                const DocumentReference& parentTrack,
                                const QueryBuilder& queryBuilder,
                                QObject* context,
                                RecordListCallback<MarkersRecord> onList) {
    // The collection path is fixed by parentTrack at this call; following another track takes a
    // new subscription.
    return queryCollection<MarkersRecord>(store,
                                          MarkersRecord::collection(parentTrack),
                                          &MarkersRecord::fromSnapshot,
                                          queryBuilder,
                                          context,
                                          std::move(onList));
}

void queryTracksRecordOnce(DocumentStore& store,
                           const QueryBuilder& queryBuilder,
                           QObject* context,
                           RecordListResultCallback<TracksRecord> callback) {
    // False leaves out the limit of one document, so a limit applies only if the builder sets one.
    queryCollectionOnce<TracksRecord>(store,
                                      TracksRecord::collection(),
                                      &TracksRecord::fromSnapshot,
                                      queryBuilder,
                                      false,
                                      context,
                                      std::move(callback));
}

void queryUserAuditLogsRecordOnce(DocumentStore& store,
                                  const std::optional<DocumentReference>& parentUser,
                                  const QueryBuilder& queryBuilder,
                                  QObject* context,
                                  RecordListResultCallback<UserAuditLogsRecord> callback) {
    // Wrapping the reference in Query gives both branches the same type.
    const Query collection = parentUser ? Query(UserAuditLogsRecord::collection(*parentUser))
                                        : UserAuditLogsRecord::collection();
    // The limit of one is applied after the builder, so the builder's order decides which log is
    // returned. The callback gets at most one record; if that document cannot become a record the
    // list is empty, and no other document is tried in its place.
    queryCollectionOnce<UserAuditLogsRecord>(store,
                                             collection,
                                             &UserAuditLogsRecord::fromSnapshot,
                                             queryBuilder,
                                             true,
                                             context,
                                             std::move(callback));
}

} // namespace tc
