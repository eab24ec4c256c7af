/*
 * Renumbers a list of tracks after one of them was moved: the list is rearranged first, then each
 * position becomes an order value and the batch is committed.
 */
#include "core/records/reorder_tracks.h"

#include "core/util/tracks/reorder_move.h"

#include <QTimer>

namespace tc {

WriteBatch trackOrderBatch(const std::vector<TracksRecord>& tracks) {
    WriteBatch batch;
    qint64 order = 0;
    for (const TracksRecord& track : tracks) {
        // Tracks that did not move are written too, which evens out gaps and duplicates in the old
        // values.
        batch.update(track.reference(), ValueMap{{QStringLiteral("order"), Value(order)}});
        order += 10;
    }
    return batch;
}

void reorderTracks(DocumentStore& store,
                   std::vector<TracksRecord> tracks,
                   int oldIndex,
                   int newIndex,
                   QObject* context,
                   DocumentStore::StatusCallback done) {
    // Must come before the batch, which numbers by position: A, B, C with 0 moved to 3 becomes B
    // 0, C 10, A 20.
    moveReorderedEntry(tracks, oldIndex, newIndex);
    WriteBatch batch = trackOrderBatch(tracks);
    if (batch.isEmpty()) {
        // Nothing to write; the answer still comes later, as the store's does.
        QTimer::singleShot(0, context, [done = std::move(done)] { done(Done{}); });
        return;
    }
    store.commit(std::move(batch), context, std::move(done));
}

} // namespace tc
