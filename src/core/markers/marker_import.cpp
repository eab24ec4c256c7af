/*
 * Turns the markers read from a file into one batch of new marker documents and commits that
 * batch. markerImportBatch checks the list as a whole first, then each marker while it fills the
 * batch, so a late failure drops a half-filled batch that was never sent. importMarkers passes the
 * finished batch to the store, and both ways out report through the same callback.
 */
#include "marker_import.h"

#include "core/records/markers_record.h"
#include "core/util/tracks/track_row_numbers.h"
#include "marker_text.h"
#include "marker_times.h"

#include <cmath>

namespace tc::markers {

std::optional<double> knownTrackLength(qint64 wholeSeconds, double seconds) {
    // The finite test matters because NaN passes "<= 0" and, as a length, would make every later
    // "past the end" comparison false. Stored values 1 and 0.8 give none; 2 and 1.6 give 1.6.
    if (wholeSeconds <= 1 || !std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    return seconds;
}

Result<WriteBatch> markerImportBatch(const ImportTarget& target,
                                     const ReadMarkers& markers,
                                     const DocumentReference& user,
                                     Timestamp now) {
    if (markers.empty())
        return importError(QStringLiteral("The file holds no markers."));
    if (static_cast<int>(markers.size()) > kMaxImportedMarkers) {
        return importError(QStringLiteral("The file holds %1 markers, more than the %2 one import "
                                          "takes.")
                               .arg(markers.size())
                               .arg(kMaxImportedMarkers));
    }
    qint64 noteBytes = 0;
    // A cheap upper bound first: size() counts UTF-16 units, and none needs more than three UTF-8
    // bytes. The notes are encoded for an exact count only when the bound exceeds the limit:
    // 700,000 ASCII characters are estimated at 2,100,000 bytes, over the 2,097,152 allowed, then
    // counted as 700,000 and accepted.
    for (const ReadMarker& marker : markers)
        noteBytes += marker.note.size() * 3; // at most, as UTF-8
    if (noteBytes > kMaxImportedNoteBytes) {
        noteBytes = 0;
        for (const ReadMarker& marker : markers)
            noteBytes += marker.note.toUtf8().size();
    }
    if (noteBytes > kMaxImportedNoteBytes) {
        return importError(QStringLiteral("The file's notes hold %1 KiB in all, more than the %2 "
                                          "KiB one import takes.")
                               .arg(noteBytes / 1024)
                               .arg(kMaxImportedNoteBytes / 1024));
    }
    WriteBatch batch;
    for (const ReadMarker& marker : markers) {
        // Must come before the range checks: NaN compares false both ways and would pass them.
        if (!std::isfinite(marker.seconds)) {
            return importError(
                QStringLiteral("The marker on %1 has no usable time.").arg(marker.where));
        }
        // Tested on the file's time, before the lead-in is added: with a lead-in of 0.025, a time
        // of -0.01 would become 0.015 and look valid.
        if (marker.seconds < 0) {
            return importError(QStringLiteral("The marker on %1 is at %2, before the start of "
                                              "the track.")
                                   .arg(marker.where, formatSixDecimals(marker.seconds)));
        }
        const double at = target.timeline.toApp(marker.seconds);
        // With no known length there is no upper bound. For a length of 10, a marker at 10.05 is
        // taken and keeps that time; one at 10.2 is refused.
        if (target.lengthSeconds && at > *target.lengthSeconds + kPastEndAllowance) {
            return importError(QStringLiteral("The marker on %1 is at %2, past the end of the "
                                              "track (%3).")
                                   .arg(marker.where,
                                        formatMinutesSeconds(at),
                                        formatMinutesSeconds(*target.lengthSeconds)));
        }
        batch.set(MarkersRecord::createDoc(target.track),
                  createMarkersRecordData({
                      .timelineLocationInSeconds = doubleToInteger(at),
                      .noteAsMarkdown = marker.note,
                      .createdAt = now,
                      .updatedAt = now,
                      .ownerRef = user,
                      .isDeleted = false,
                      .timelineLocationInSecondsAsDouble = at,
                      .createdBy = user,
                      .updatedBy = user,
                      .deletedBy = std::nullopt,
                  }));
    }
    return batch;
}

void importMarkers(DocumentStore& store,
                   const ImportTarget& target,
                   const ReadMarkers& markers,
                   const DocumentReference& user,
                   QObject* context,
                   std::function<void(Result<int>)> done) {
    auto batch = markerImportBatch(target, markers, user, Timestamp::now());
    if (!batch) {
        // Queued, so the callback runs from the context's event loop and not inside this call.
        QMetaObject::invokeMethod(
            context,
            [done = std::move(done), error = batch.error()] { done(error); },
            Qt::QueuedConnection);
        return;
    }
    // Read before the batch is moved into commit; it equals the number of markers, one set for
    // each.
    const int count = static_cast<int>(batch->size());
    store.commit(std::move(batch).value(), context, [done = std::move(done), count](Status status) {
        if (!status)
            done(status.error());
        else
            done(count);
    });
}

} // namespace tc::markers
