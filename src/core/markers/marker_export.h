#pragma once

#include "core/records/markers_record.h"
#include "core/records/tracks_record.h"
#include "core/store/document_store.h"
#include "core/values/error.h"
#include "marker_point.h"
#include "marker_timeline.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace tc::markers {

// The file formats markers are exported to.
enum class MarkerFileFormat {
    Labels,   // ".txt" label track
    CueSheet, // ".cue"
    Csv,      // ".csv"
    WavCopy,  // ".wav": a copy of the track's WAV file with cue points
};

// "txt", "cue", "csv", "wav".
QString fileExtension(MarkerFileFormat format);

// A marker's time on the app's timeline: its
// "timeline_location_in_seconds_as_double", or its whole seconds when it
// has none.
double markerSeconds(const MarkersRecord& marker);

// The markers on the file's timeline, in time order (markers at one time in
// the order given).
MarkerPoints markerPoints(const std::vector<MarkersRecord>& markers,
                          const MarkerTimeline& timeline);

// The track's markers that are not deleted, once (the row's query).
void readTrackMarkers(DocumentStore& store,
                      const DocumentReference& track,
                      QObject* context,
                      std::function<void(Result<std::vector<MarkersRecord>>)> done);

// A track and its markers, for a playlist's export.
struct TrackWithMarkers {
    TracksRecord track;
    std::vector<MarkersRecord> markers;
};

// The playlist's tracks that `uid` may read and that are not deleted, in the
// playlist's order, each with its markers: one query for the tracks, then
// one per track, side by side. The first failure ends it. The store must
// outlive the reading (the app's store does).
void readPlaylistMarkers(DocumentStore& store,
                         const DocumentReference& playlist,
                         const QString& uid,
                         QObject* context,
                         std::function<void(Result<std::vector<TrackWithMarkers>>)> done);

// The bytes of a text format (labels, CUE sheet, CSV) for `points`:
// `title` and `audioFileName` name the track and its file in a CUE sheet.
// `leftOut` says how many markers the format could not hold (a CUE sheet's
// beyond 99).
struct MarkerFile {
    QByteArray bytes;
    int written = 0;
    int leftOut = 0;
};
MarkerFile markerFile(MarkerFileFormat format,
                      const MarkerPoints& points,
                      const QString& title,
                      const QString& audioFileName);

// Writes `bytes` to `path` all at once: into a temporary file beside it,
// renamed over `path` only when everything was written, so a failure leaves
// what was there before (or nothing). Fails with a message naming the file.
Status saveFile(const QString& path, const QByteArray& bytes);

// saveFile for a WAV copy: `sourcePath` copied with `points` as its cue
// points (writeWavWithMarkers). Refused when `path` is the source file
// itself (the original is never changed).
Status saveWavCopy(const QString& sourcePath, const QString& path, const MarkerPoints& points);

} // namespace tc::markers
