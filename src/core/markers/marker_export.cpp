/*
 * Reads markers from the store, moves them onto the audio file's timeline and writes them to disk
 * in one of four formats. The steps chain: a read for one track or a whole playlist, markerPoints
 * for sorted file times, markerFile for the bytes, saveFile to store them. A WAV copy goes from
 * markerPoints to saveWavCopy instead, since it needs the source audio. The reads answer through
 * done, while the other steps return their results directly. Both save functions write through
 * QSaveFile, so an existing file is replaced only once the new one is complete.
 */
#include "marker_export.h"

#include "core/records/query_collection.h"
#include "core/records/record_queries.h"
#include "cue_sheet.h"
#include "label_track.h"
#include "marker_csv.h"
#include "wav_markers.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>
#include <memory>

namespace tc::markers {

namespace {

Error saveError(const QString& path, const QString& why) {
    return Error{
        ErrorCode::Unavailable,
        QStringLiteral("%1 could not be written: %2").arg(QFileInfo(path).fileName(), why)};
}

} // namespace

QString fileExtension(MarkerFileFormat format) {
    switch (format) {
    case MarkerFileFormat::Labels:
        return QStringLiteral("txt");
    case MarkerFileFormat::CueSheet:
        return QStringLiteral("cue");
    case MarkerFileFormat::Csv:
        return QStringLiteral("csv");
    case MarkerFileFormat::WavCopy:
        return QStringLiteral("wav");
    }
    return {};
}

double markerSeconds(const MarkersRecord& marker) {
    // The test is on the field's presence, not its value, so a stored 0.0 is used as it is; a
    // record without the field falls back to the other one.
    if (marker.data().find(QStringLiteral("timeline_location_in_seconds_as_double")))
        return marker.timelineLocationInSecondsAsDouble();
    return static_cast<double>(marker.timelineLocationInSeconds());
}

MarkerPoints markerPoints(const std::vector<MarkersRecord>& markers,
                          const MarkerTimeline& timeline) {
    MarkerPoints points;
    points.reserve(markers.size());
    for (const MarkersRecord& marker : markers)
        points.push_back({timeline.toFile(markerSeconds(marker)), marker.noteAsMarkdown()});
    // Sorted after the mapping, since the file time is what the formats write. The stable sort
    // keeps markers at the same time in the order they came in.
    std::stable_sort(points.begin(), points.end(), [](const MarkerPoint& a, const MarkerPoint& b) {
        return a.seconds < b.seconds;
    });
    return points;
}

void readTrackMarkers(DocumentStore& store,
                      const DocumentReference& track,
                      QObject* context,
                      std::function<void(Result<std::vector<MarkersRecord>>)> done) {
    queryCollectionOnce<MarkersRecord>(
        store,
        MarkersRecord::collection(track),
        &MarkersRecord::fromSnapshot,
        [](Query query) { return query.whereEqualTo(QStringLiteral("is_deleted"), Value(false)); },
        false,
        context,
        std::move(done));
}

// Asks for the tracks first, then starts one marker query per track and counts the answers down.
// done gets the full list after the last answer, or the first error.
void readPlaylistMarkers(DocumentStore& store,
                         const DocumentReference& playlist,
                         const QString& uid,
                         QObject* context,
                         std::function<void(Result<std::vector<TrackWithMarkers>>)> done) {
    // Lets the later callback see whether context is gone. store is captured by reference there,
    // so it must outlive the track query.
    const QPointer<QObject> guard(context);
    queryTracksRecordOnce(
        store,
        [playlist, uid](Query query) {
            return query.whereEqualTo(QStringLiteral("playlist_ref"), Value(playlist))
                .whereEqualTo(QStringLiteral("is_deleted"), Value(false))
                .whereArrayContains(QStringLiteral("read_allowed"), Value(uid))
                .orderBy(QStringLiteral("order"));
        },
        context,
        [&store, guard, done = std::move(done)](Result<std::vector<TracksRecord>> tracks) {
            if (!tracks) {
                done(tracks.error());
                return;
            }
            struct Gathering {
                std::vector<TrackWithMarkers> tracks;
                size_t left = 0;
                bool failed = false;
                std::function<void(Result<std::vector<TrackWithMarkers>>)> done;
            };
            auto gathering = std::make_shared<Gathering>();
            for (TracksRecord& track : tracks.value())
                gathering->tracks.push_back({std::move(track), {}});
            // Set to the full count before the first marker query starts, so an early answer
            // cannot bring it to 0: with 3 tracks, only the third answer finishes.
            gathering->left = gathering->tracks.size();
            gathering->done = done;
            // With no tracks, no marker callback would ever count down to 0, so done has to be
            // called here.
            if (gathering->left == 0 || !guard) {
                done(std::vector<TrackWithMarkers>{});
                return;
            }
            for (size_t i = 0; i < gathering->tracks.size(); ++i) {
                readTrackMarkers(store,
                                 gathering->tracks[i].track.reference(),
                                 guard,
                                 [gathering, i](Result<std::vector<MarkersRecord>> markers) {
                                     // After one failure the later answers are dropped, which
                                     // keeps done from being called again.
                                     if (gathering->failed)
                                         return;
                                     if (!markers) {
                                         gathering->failed = true;
                                         gathering->done(markers.error());
                                         return;
                                     }
                                     // Stored by index, so the result keeps the playlist's order
                                     // whichever query answers first.
                                     gathering->tracks[i].markers = std::move(markers).value();
                                     if (--gathering->left == 0)
                                         gathering->done(std::move(gathering->tracks));
                                 });
            }
        });
}

MarkerFile markerFile(MarkerFileFormat format,
                      const MarkerPoints& points,
                      const QString& title,
                      const QString& audioFileName) {
    const int count = static_cast<int>(points.size());
    switch (format) {
    case MarkerFileFormat::Labels:
        return {writeLabels(points), count, 0};
    case MarkerFileFormat::Csv:
        return {writeMarkerCsv(points), count, 0};
    case MarkerFileFormat::CueSheet: {
        CueSheet sheet = writeCueSheet(points, title, audioFileName);
        return {std::move(sheet.bytes), sheet.written, sheet.leftOut};
    }
    // Needs the audio itself, which this function is not given, so the result is an empty
    // MarkerFile; saveWavCopy makes that copy.
    case MarkerFileFormat::WavCopy:
        break;
    }
    return {};
}

Status saveFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return saveError(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // Read before cancelWriting, which sets an error of its own and would hide the reason.
        const QString why = file.errorString();
        file.cancelWriting();
        return saveError(path, why);
    }
    // Until commit succeeds, path keeps whatever content it had before.
    if (!file.commit())
        return saveError(path, file.errorString());
    return Done{};
}

Status saveWavCopy(const QString& sourcePath, const QString& path, const MarkerPoints& points) {
    // Canonical paths resolve symbolic links and ".." parts, so the track's file is recognised
    // under another spelling. The result is empty for a file that does not exist; without the
    // isEmpty test a missing source and a new target would compare equal and give the wrong
    // message.
    const QString source = QFileInfo(sourcePath).canonicalFilePath();
    if (!source.isEmpty() && source == QFileInfo(path).canonicalFilePath()) {
        return Error{ErrorCode::InvalidArgument,
                     QStringLiteral("Choose another name: %1 is the track's own file, which is "
                                    "never changed.")
                         .arg(QFileInfo(path).fileName())};
    }
    QFile input(sourcePath);
    if (!input.open(QIODevice::ReadOnly)) {
        return Error{
            ErrorCode::Unavailable,
            QStringLiteral("The track's file could not be read: %1").arg(input.errorString())};
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return saveError(path, file.errorString());
    // The error is passed on as writeWavWithMarkers gave it, and the partly written copy is
    // dropped without touching path.
    if (const Status written = writeWavWithMarkers(input, file, points); !written) {
        file.cancelWriting();
        return written;
    }
    if (!file.commit())
        return saveError(path, file.errorString());
    return Done{};
}

} // namespace tc::markers
