#pragma once

#include "core/store/document_store.h"
#include "core/store/write_batch.h"
#include "core/values/document_reference.h"
#include "core/values/error.h"
#include "core/values/timestamp.h"
#include "marker_point.h"
#include "marker_timeline.h"

#include <QObject>

#include <functional>
#include <optional>

namespace tc::markers {

// Where imported markers go: the track, how long it is on the app's timeline
// (none while it is not known yet: a new track's placeholder length), and
// how the file's times map to the app's.
struct ImportTarget {
    DocumentReference track;
    std::optional<double> lengthSeconds;
    MarkerTimeline timeline;
};

// How far past a track's end a marker may lie: as far as the timeline still
// draws it (on the end edge).
inline constexpr double kPastEndAllowance = 0.1;

// The track's length for an import: its "timeline_duration_in_seconds_as_double"
// once the player has stored one, none while the track still has the
// placeholder length of a new upload (1 second or less in whole seconds).
std::optional<double> knownTrackLength(qint64 wholeSeconds, double seconds);

// One batch that adds `markers` (read from a file) under the target track,
// each as the add-marker button writes one: "note_as_markdown" the marker's
// note, "created_at" = "updated_at" = `now`, "owner_ref", "created_by",
// "updated_by" = `user`, "is_deleted" false, and its time on the app's
// timeline (target.timeline.toApp) in "timeline_location_in_seconds_as_double"
// (as read, not rounded) and, rounded, in "timeline_location_in_seconds".
//
// Fails, naming the first marker at fault and building nothing, when there
// are no markers, more than kMaxImportedMarkers, notes of more than
// kMaxImportedNoteBytes in all, or a time that is not a number, lies before
// the start, or lies more than kPastEndAllowance past the track's known
// length.
Result<WriteBatch> markerImportBatch(const ImportTarget& target,
                                     const ReadMarkers& markers,
                                     const DocumentReference& user,
                                     Timestamp now);

// Commits markerImportBatch in one atomic write: every marker is added or,
// on a failure, none. `done` gets the number added, or the failure, on the
// context's thread (not at all once the context is gone).
void importMarkers(DocumentStore& store,
                   const ImportTarget& target,
                   const ReadMarkers& markers,
                   const DocumentReference& user,
                   QObject* context,
                   std::function<void(Result<int>)> done);

} // namespace tc::markers
