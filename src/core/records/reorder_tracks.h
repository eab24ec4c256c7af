#pragma once

#include "core/records/tracks_record.h"
#include "core/store/document_store.h"
#include "core/store/write_batch.h"

#include <QObject>

#include <vector>

namespace tc {

// The batch that gives `tracks`, in this sequence, the order values 0, 10,
// 20, ... (the position times 10, stored as integers): one update per track
// holding only "order". Nothing else of a track changes.
WriteBatch trackOrderBatch(const std::vector<TracksRecord>& tracks);

// Moves the track at `oldIndex` to `newIndex` (a position counted before the
// track is taken out, as moveReorderedEntry takes it) in a copy of `tracks`
// and commits trackOrderBatch of the new sequence in one atomic batch: every
// listed track gets its new order or, on a failure, none does. Tracks that
// are not listed are not touched. An empty list commits nothing and succeeds.
//
// done receives the commit's outcome on context's thread, and not at all once
// context is gone.
void reorderTracks(DocumentStore& store,
                   std::vector<TracksRecord> tracks,
                   int oldIndex,
                   int newIndex,
                   QObject* context,
                   DocumentStore::StatusCallback done);

} // namespace tc
