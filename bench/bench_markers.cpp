// Markers out and in at scale: 10,000 markers of one track exported to each
// format and imported back, through the embedded store as the app does it.
//
// - BM_Export/<format>: the track's markers read with the row's query
//   (readTrackMarkers), put in time order on the file's timeline, written
//   and saved all at once (a temporary file renamed into place); the WAV
//   copy from a 30 s 44.1 kHz stereo file. Baseline, in the same iteration:
//   the same query's raw result and the same bytes written plainly
//   (QFile::write). Goal: ours <= 500 ms.
// - BM_Import/<format>: the exported file read, parsed, checked and added to
//   a fresh track in one batch. Baseline, in the same iteration: the file's
//   bytes read plainly and a batch of the same 10,000 marker documents,
//   built beforehand, committed. Goal: ours <= 500 ms.
// The ratio (ours / baseline, medians) is what the formats add to the
// store's own work.
//
// Release build, 2 cores shared with other work, medians of 5 (see
// docs/architecture.md, "Markers in and out", for the figures).

#include "core/markers/dj_playlist_xml.h"
#include "core/markers/label_track.h"
#include "core/markers/marker_csv.h"
#include "core/markers/marker_export.h"
#include "core/markers/marker_import.h"
#include "core/markers/wav_markers.h"
#include "core/records/markers_record.h"
#include "core/records/tracks_record.h"
#include "core/store/embedded_document_store.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace tc;
using namespace tc::markers;

// At the fixture's spacing of 3 ms the last marker sits at 9999 * 0.003 = 29.997 s, just inside
// the 30 s take. A larger count or a wider spacing would put markers past the end of the track.
constexpr int kMarkers = 10000;
constexpr double kSeconds = 30;
// The id U1 also comes back from the callback given to the store on opening and stands in both
// access lists of each new track, so all of these have to change together.
const DocumentReference kUser(QStringLiteral("users/U1"));

// The values serve as benchmark arguments and as indexes into kNames, so both lists must keep the
// same order. The registrations below also rely on Labels being the first and DjPlaylist the last.
enum Format { Labels, Csv, CueSheet, WavCopy, DjPlaylist };
const char* const kNames[] = {"labels", "csv", "cue", "wav", "dj_xml"};

// Runs the event loop in slices of up to 5 ms until done() holds, which lets the store's callbacks
// arrive on this thread. It gives up after 120 s without saying so, so callers look at their own
// result afterwards.
void waitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(120000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Goes through nanoseconds to keep fractions of a millisecond: 1,500,000 ns gives 1.5.
double msSince(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// One store with a track of 10,000 markers, and a 30 s WAV file.
class Fixture {
public:
    // Built on first use and shared by all benchmarks of the process. The constructor must
    // therefore reach its helpers directly as members and never through get().
    static Fixture& get() {
        static Fixture fixture;
        return fixture;
    }

    DocumentStore& store() { return *m_store; }
    QObject* context() { return &m_context; }
    const DocumentReference& track() const { return m_track; }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString wav() const { return path(QStringLiteral("take.wav")); }

    // Each call takes the next number, so ids never repeat within a run: the constructor's call
    // makes T1, the first import iteration T2 and T3.
    DocumentReference newTrack() {
        const DocumentReference track =
            TracksRecord::collection().document(QStringLiteral("T%1").arg(++m_tracks));
        // The duration is stored twice, as a whole number and as a double. The literal 30 has to
        // be kept equal to kSeconds by hand.
        ValueMap data = createTracksRecordData({.timelineDurationInSeconds = qint64{30},
                                                .ownerRef = kUser,
                                                .trackName = QStringLiteral("Take"),
                                                .isDeleted = false,
                                                .timelineDurationInSecondsAsDouble = kSeconds});
        data.insert(QStringLiteral("read_allowed"), Value::fromStringList({QStringLiteral("U1")}));
        data.insert(QStringLiteral("write_allowed"), Value::fromStringList({QStringLiteral("U1")}));
        WriteBatch batch;
        batch.set(track, data);
        commit(std::move(batch));
        return track;
    }

    // Turns the store's asynchronous commit into a blocking call. The callback writes into a local
    // variable, and an empty optional after the wait means that no answer came, which is returned
    // as an Unknown error.
    Status commit(WriteBatch batch) {
        std::optional<Status> status;
        m_store->commit(std::move(batch), &m_context, [&](Status s) { status = std::move(s); });
        waitFor([&] { return status.has_value(); });
        return status.value_or(Status(Error{ErrorCode::Unknown, QStringLiteral("no answer")}));
    }

    // The markers as a file reads them: every 3 ms, notes of a few words.
    const ReadMarkers& markers() const { return m_markers; }

private:
    Fixture() {
        auto opened = EmbeddedDocumentStore::open(path(QStringLiteral("bench.db")), [] {
            return std::optional<QString>(QStringLiteral("U1"));
        });
        if (!opened) {
            std::fprintf(stderr, "%s\n", qPrintable(opened.error().toString()));
            std::exit(1);
        }
        // The store has to be in place before newTrack() and commit() below, since both go through
        // m_store.
        m_store = std::move(opened).value();
        for (int i = 0; i < kMarkers; ++i) {
            // The text holds a comma, double quotes, a line break and asterisks on purpose of
            // load: a CSV field with the first three must be quoted and its quotes doubled, so the
            // writers and parsers do more than copy plain words.
            m_markers.push_back({i * 0.003,
                                 QStringLiteral("Marker %1: **check** the bass, then \"the fill\"\n"
                                                "second line")
                                     .arg(i),
                                 QStringLiteral("line %1").arg(i + 1)});
        }
        m_track = newTrack();
        auto batch = markerImportBatch({m_track, kSeconds, {}}, m_markers, kUser, Timestamp::now());
        commit(std::move(batch).value());
        // 30 s of 44.1 kHz stereo silence with a tone's worth of bytes.
        QByteArray pcm(static_cast<qsizetype>(kSeconds) * 44100 * 4, '\x01');
        QByteArray header("RIFF");
        // Writes the bytes in little-endian order whatever the host's own order is, as RIFF
        // requires.
        const auto le32 = [](quint32 v) {
            QByteArray b(4, '\0');
            qToLittleEndian(v, b.data());
            return b;
        };
        const auto le16 = [](quint16 v) {
            QByteArray b(2, '\0');
            qToLittleEndian(v, b.data());
            return b;
        };
        // The header is 44 bytes long. The RIFF size leaves out its own first 8 bytes, hence 36
        // plus the data: 30 s * 44100 frames * 4 bytes = 5,292,000, giving 5,292,036. The format
        // block says PCM, 2 channels, 176,400 bytes per second, 4 bytes per frame and 16 bits per
        // sample.
        header += le32(static_cast<quint32>(36 + pcm.size())) + "WAVEfmt " + le32(16) + le16(1) +
                  le16(2) + le32(44100) + le32(44100 * 4) + le16(4) + le16(16) + "data" +
                  le32(static_cast<quint32>(pcm.size()));
        QFile file(wav());
        // Comparing the count also catches a partial write; a complete file has 5,292,044 bytes.
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(header + pcm) != header.size() + pcm.size())
            std::exit(1);
    }

    // Declared before the store, so it is destroyed after it: the database is closed before its
    // folder is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<EmbeddedDocumentStore> m_store;
    QObject m_context;
    // A placeholder until the constructor replaces it with the track from newTrack().
    DocumentReference m_track{QStringLiteral("tracks/T0")};
    int m_tracks = 0;
    ReadMarkers m_markers;
};

// The extension is the format's name except for the playlist, whose name dj_xml becomes
// export.xml. Each format has its own file, which later exports of that format replace.
QString fileOf(Format format) {
    return Fixture::get().path(QStringLiteral("export.") +
                               QString::fromLatin1(format == WavCopy      ? "wav"
                                                   : format == DjPlaylist ? "xml"
                                                                          : kNames[format]));
}

// Blocks until the query answers. A failed query and an expired wait both come back as an empty
// list.
std::vector<MarkersRecord> readMarkers() {
    Fixture& f = Fixture::get();
    std::optional<std::vector<MarkersRecord>> records;
    readTrackMarkers(f.store(), f.track(), f.context(), [&](Result<std::vector<MarkersRecord>> r) {
        records = r ? std::move(r).value() : std::vector<MarkersRecord>{};
    });
    waitFor([&] { return records.has_value(); });
    return std::move(records).value_or(std::vector<MarkersRecord>{});
}

// Does the whole measured path, from the query to the saved file. The query runs again on each
// call, so its cost is part of every export sample.
Status exportAs(Format format) {
    const MarkerPoints points = markerPoints(readMarkers(), {});
    switch (format) {
    case Labels:
        return saveFile(fileOf(format), writeLabels(points));
    case Csv:
        return saveFile(fileOf(format), writeMarkerCsv(points));
    case CueSheet:
        return saveFile(fileOf(format),
                        markerFile(MarkerFileFormat::CueSheet,
                                   points,
                                   QStringLiteral("Take"),
                                   QStringLiteral("take.wav"))
                            .bytes);
    case WavCopy:
        // The source is take.wav and the target export.wav, so each iteration starts from the same
        // file without markers.
        return saveWavCopy(Fixture::get().wav(), fileOf(format), points);
    case DjPlaylist:
        return saveFile(
            fileOf(format),
            writeDjPlaylist(
                QStringLiteral("Takes"),
                {{QStringLiteral("Take"), AudioKind::Wav, kSeconds, Fixture::get().wav(), points}},
                QStringLiteral("Tunecrate"),
                QStringLiteral("1.0")));
    }
    // Reached only for a value outside the enum, as every named format returns above.
    return Done{};
}

// The same query's raw result and the same bytes written plainly.
void exportBaseline(Format format) {
    // Needs exportAs() to have run for the same format, because the bytes it writes are taken from
    // that export. The query's records are not converted; the callback just notes that an answer
    // came.
    Fixture& f = Fixture::get();
    std::optional<bool> done;
    f.store().runQuery(Query(MarkersRecord::collection(f.track()))
                           .whereEqualTo(QStringLiteral("is_deleted"), Value(false)),
                       f.context(),
                       [&](Result<QuerySnapshot> r) { done = r.ok(); });
    waitFor([&] { return done.has_value(); });
    QFile exported(fileOf(format));
    if (!exported.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = exported.readAll();
    QFile plain(f.path(QStringLiteral("plain.bin")));
    if (plain.open(QIODevice::WriteOnly | QIODevice::Truncate))
        plain.write(bytes);
}

void BM_Export(benchmark::State& state) {
    const auto format = static_cast<Format>(state.range(0));
    std::vector<double> ours;
    std::vector<double> plain;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const Status saved = exportAs(format);
        ours.push_back(msSince(timer));
        if (!saved) {
            state.SkipWithError(qPrintable(saved.error().message));
            return;
        }
        // With manual timing this value, in seconds, is what the library reports for the
        // iteration; the baseline therefore does not enter the reported time.
        state.SetIterationTime(ours.back() / 1000);
        state.PauseTiming();
        // The baseline reads the file back outside its clock.
        QElapsedTimer baseline;
        baseline.start();
        exportBaseline(format);
        plain.push_back(msSince(baseline));
        state.ResumeTiming();
    }
    std::sort(ours.begin(), ours.end());
    std::sort(plain.begin(), plain.end());
    // The middle of the sorted samples: with 5 iterations, index 2, the third smallest.
    const double o = ours[ours.size() / 2];
    const double p = plain[plain.size() / 2];
    state.counters["ours_ms"] = o;
    state.counters["baseline_ms"] = p;
    // For example, 120 ms against a baseline of 40 ms gives 3; a baseline of 0 gives 0 instead of
    // a division by zero.
    state.counters["ratio"] = p > 0 ? o / p : 0;
    state.counters["goal_met"] = o <= 500 ? 1 : 0;
    state.SetLabel(kNames[format]);
}

// Reads the WAV markers from the open device, but hands the text parsers the whole content.
// Everything that is neither WAV nor CSV goes to the label parser, so a further import format
// needs its own branch here.
Result<ReadMarkers> readBack(Format format) {
    QFile file(fileOf(format));
    if (!file.open(QIODevice::ReadOnly))
        return Error{ErrorCode::NotFound, QStringLiteral("no exported file")};
    if (format == WavCopy) {
        auto wav = readWavMarkers(file);
        if (!wav)
            return wav.error();
        return wav->markers;
    }
    const QByteArray bytes = file.readAll();
    return format == Csv ? readMarkerCsv(bytes) : readLabels(bytes);
}

void BM_Import(benchmark::State& state) {
    const auto format = static_cast<Format>(state.range(0));
    Fixture& f = Fixture::get();
    // Makes its own input file, so the import also works when a filter leaves out the export
    // benchmarks.
    if (const Status exported = exportAs(format); !exported) {
        state.SkipWithError(qPrintable(exported.error().message));
        return;
    }
    std::vector<double> ours;
    std::vector<double> plain;
    for (auto _ : state) {
        state.PauseTiming();
        // Two new tracks per iteration keep both imports away from markers added earlier, and the
        // setup stays outside both timers.
        const DocumentReference track = f.newTrack();
        const DocumentReference other = f.newTrack();
        // The same documents, built beforehand, for the baseline.
        auto prepared =
            markerImportBatch({other, kSeconds, {}}, f.markers(), kUser, Timestamp::now());
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        const auto read = readBack(format);
        // The optional tells whether the callback has run, the Result inside whether the import
        // succeeded, and the int how many markers were added.
        std::optional<Result<int>> added;
        if (read) {
            importMarkers(
                f.store(), {track, kSeconds, {}}, *read, kUser, f.context(), [&](Result<int> r) {
                    added = std::move(r);
                });
            waitFor([&] { return added.has_value(); });
        }
        ours.push_back(msSince(timer));
        state.SetIterationTime(ours.back() / 1000);
        // The order matters: each test makes the next dereference valid. It stops on a failed
        // read, no answer, a failed import, or a count other than 10,000.
        if (!read || !added || !*added || **added != kMarkers) {
            state.SkipWithError(read ? "the import failed" : qPrintable(read.error().message));
            return;
        }

        state.PauseTiming();
        // Covers the plain read and the commit, while building the batch was done before either
        // timer started.
        QElapsedTimer baseline;
        baseline.start();
        QFile file(fileOf(format));
        if (file.open(QIODevice::ReadOnly))
            (void)file.readAll();
        (void)f.commit(std::move(prepared).value());
        plain.push_back(msSince(baseline));
        state.ResumeTiming();
    }
    std::sort(ours.begin(), ours.end());
    std::sort(plain.begin(), plain.end());
    const double o = ours[ours.size() / 2];
    const double p = plain[plain.size() / 2];
    state.counters["ours_ms"] = o;
    state.counters["baseline_ms"] = p;
    state.counters["ratio"] = p > 0 ? o / p : 0;
    state.counters["goal_met"] = o <= 500 ? 1 : 0;
    state.SetLabel(kNames[format]);
}

// The dense range runs formats 0 to 4. The fixed 5 iterations also set the number of samples
// behind each median.
BENCHMARK(BM_Export)
    ->DenseRange(Labels, DjPlaylist)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
// Lists just the three formats that readBack() can parse.
BENCHMARK(BM_Import)->Arg(Labels)->Arg(Csv)->Arg(WavCopy)->UseManualTime()->Iterations(5)->Unit(
    benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must exist before the benchmarks run, since waitFor() processes events through it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
