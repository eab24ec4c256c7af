/*
 * Feeds small in-memory files to the marker readers and checks what comes out or how they are
 * refused. Control runs from readAs, which picks the reader, to MarkerImport::import, which passes
 * the markers on to importMarkers and waits for its callback; storedMarkers then shows what the
 * store holds. Two tables drive the parameterized tests: acceptedFiles is checked at the readers
 * alone, without a store, while hostileFiles goes through the whole import. The store tests share
 * one user and one track, and SetUp has to write that track before a test imports into it.
 */
#include "core/markers/label_track.h"
#include "core/markers/marker_csv.h"
#include "core/markers/marker_import.h"
#include "core/markers/wav_markers.h"
#include "core/records/markers_record.h"
#include "core/records/store_fixture.h"
#include "core/records/tracks_record.h"
#include "support/markers/wav_bytes.h"

#include <QBuffer>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <optional>

// Imports through the embedded store: files as users have them are read
// into markers that look like the add button's, in one batch; hostile files
// (wrong encodings, cut-short or oversized chunks, times outside the track,
// far too many lines, binary junk) are refused with a message and leave no
// marker behind.

namespace tc::markers {
namespace {

using records_test::waitFor;
using testing::adtlEntry;
using testing::adtlList;
using testing::chunk;
using testing::cueChunk;
using testing::le32;
using testing::silentWav;

// The last part of this path, U1, is repeated as a plain string in the track's read_allowed and
// write_allowed lists, so the two must change together.
const DocumentReference kUser(QStringLiteral("users/U1"));
const DocumentReference kTrack(QStringLiteral("tracks/T1"));
constexpr quint32 kRate = 44100;
// 132300 frames, exactly 3 s, which agrees with the default track length of import. A cue point at
// kFrames therefore sits right on the track's end.
constexpr quint32 kFrames = 3 * kRate;

enum class Kind { Labels, Csv, Wav };

// Brings the three readers to one result type. The text readers take the bytes directly; the WAV
// reader wants a device, so that case leaves the switch and continues below it.
Result<ReadMarkers> readAs(Kind kind, const QByteArray& bytes) {
    switch (kind) {
    case Kind::Labels:
        return readLabels(bytes);
    case Kind::Csv:
        return readMarkerCsv(bytes);
    case Kind::Wav:
        break;
    }
    // QBuffer works on a non-const array that it does not own, hence a copy, declared before the
    // buffer so that it outlives it.
    QByteArray copy = bytes;
    QBuffer file(&copy);
    file.open(QIODevice::ReadOnly);
    auto wav = readWavMarkers(file);
    if (!wav)
        return wav.error();
    // The WAV reader also returns the audio layout; an import needs just the markers.
    return wav->markers;
}

class MarkerImport : public records_test::StoreTest {
protected:
    // The base class comes first because the calls below use its store. A failed ASSERT here makes
    // GoogleTest skip the test body, so no test runs against a half-built track.
    void SetUp() override {
        records_test::StoreTest::SetUp();
        ASSERT_TRUE(addPlaylist().ok());
        ValueMap track = createTracksRecordData(
            {.playlistRef = DocumentReference(QStringLiteral("playlists/P1")),
             .order = 0,
             .ownerRef = kUser,
             .trackName = QStringLiteral("Take"),
             .isDeleted = false});
        track.insert(QStringLiteral("created_by"), kUser);
        track.insert(QStringLiteral("read_allowed"), Value::fromStringList({QStringLiteral("U1")}));
        track.insert(QStringLiteral("write_allowed"),
                     Value::fromStringList({QStringLiteral("U1")}));
        ASSERT_TRUE(set(kTrack, track).ok());
    }

    // Reads `bytes` as `kind` and imports them into T1 (3 s long).
    Result<int> import(Kind kind, const QByteArray& bytes, std::optional<double> length = 3.0) {
        // A file the reader refuses returns here, before the store is touched. Reader errors and
        // importMarkers errors thus reach the caller in the same form.
        const auto read = readAs(kind, bytes);
        if (!read)
            return read.error();
        // Empty until the callback runs, which is how the wait below tells "no answer yet" from an
        // answer that is an error.
        std::optional<Result<int>> done;
        importMarkers(store(), {kTrack, length, {}}, *read, kUser, context(), [&](Result<int> r) {
            done = std::move(r);
        });
        // A timeout becomes ErrorCode::Unknown, which the hostile tests can tell from a real
        // refusal, InvalidArgument.
        if (!waitFor([&] { return done.has_value(); }))
            return Error{ErrorCode::Unknown, QStringLiteral("no answer")};
        return *done;
    }

    // Uses EXPECT because GoogleTest's ASSERT macros need a function returning void. After a
    // failed query the list is empty, but the test is already marked failed, so a later check for
    // "no markers" cannot hide it.
    std::vector<DocumentSnapshot> storedMarkers() {
        const auto result = query(Query(MarkersRecord::collection(kTrack)));
        EXPECT_TRUE(result.ok());
        return result ? result->documents : std::vector<DocumentSnapshot>{};
    }
};

TEST_F(MarkerImport, WritesOrdinaryMarkersWithTheirNotes) {
    const QByteArray labels = "0.500000\t0.500000\tIntro\n"
                              "1.250000\t2.750000\tVerse (a region: its start)\n";
    const auto added = import(Kind::Labels, labels);
    ASSERT_TRUE(added.ok()) << added.error().message.toStdString();
    EXPECT_EQ(added.value(), 2);

    // Keyed by time, so two markers stored at one time would collapse into one entry and fail the
    // size check below.
    std::map<double, MarkersRecord> byTime;
    for (const DocumentSnapshot& doc : storedMarkers()) {
        const MarkersRecord marker = MarkersRecord::fromSnapshot(doc);
        byTime.emplace(marker.timelineLocationInSecondsAsDouble(), marker);
    }
    ASSERT_EQ(byTime.size(), 2u);
    // Looking up a double by exact value works here because 1.25 and 0.5 have exact binary forms;
    // a time such as 0.1 would be a fragile key.
    const MarkersRecord& verse = byTime.at(1.25);
    EXPECT_EQ(verse.noteAsMarkdown(), QStringLiteral("Verse (a region: its start)"));
    // 1.25 gives 1 by rounding and by truncation alike. The 0.5 marker at the end of the test
    // tells them apart: truncation would give 0.
    EXPECT_EQ(verse.timelineLocationInSeconds(), 1);
    EXPECT_FALSE(verse.isDeleted());
    EXPECT_EQ(verse.ownerRef(), kUser);
    EXPECT_EQ(verse.createdBy(), kUser);
    EXPECT_EQ(verse.updatedBy(), kUser);
    // Needed before the comparison, since two empty optionals would also compare equal.
    ASSERT_TRUE(verse.createdAt().has_value());
    EXPECT_EQ(verse.createdAt(), verse.updatedAt());
    EXPECT_FALSE(verse.data().find(QStringLiteral("deleted_by")));
    EXPECT_EQ(byTime.at(0.5).timelineLocationInSeconds(), 1); // halves away from zero
}

// A store that refuses one marker of the batch (a note over the document
// size limit) keeps none of them.
TEST_F(MarkerImport, AStoreRefusalLeavesNoMarkerBehind) {
    // Built by hand, so no reader's limits come into play. Both times lie inside the 3 s track,
    // and the second note alone is 1048576 characters, so its size is the cause of the refusal.
    // The good marker comes first, so a partial write would show.
    const ReadMarkers markers{{0.5, QStringLiteral("fine"), QStringLiteral("line 1")},
                              {1.0, QString(1 << 20, u'x'), QStringLiteral("line 2")}};
    std::optional<Result<int>> done;
    importMarkers(store(), {kTrack, 3.0, {}}, markers, kUser, context(), [&](Result<int> r) {
        done = std::move(r);
    });
    ASSERT_TRUE(waitFor([&] { return done.has_value(); }));
    EXPECT_FALSE(done->ok());
    EXPECT_TRUE(storedMarkers().empty());
}

// While the track has only the placeholder length of a new upload, its end
// is not known: a marker far along is taken.
TEST_F(MarkerImport, TakesAnyTimeWhileTheLengthIsNotKnown) {
    EXPECT_EQ(knownTrackLength(1, 1.0), std::nullopt);
    EXPECT_EQ(knownTrackLength(183, 183.4), 183.4);
    // The length is passed explicitly because the default of 3.0 would put a marker at 600 s past
    // the end.
    const auto added = import(Kind::Labels, "600\t600\tlate\n", knownTrackLength(1, 1.0));
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(storedMarkers().size(), 1u);
}

// The time in the file is mapped onto the app's timeline (an MP3's lead-in).
TEST_F(MarkerImport, PlacesMarkersOnTheAppsTimeline) {
    std::optional<Result<int>> done;
    // The expected shift is (576 + 529) / 44100, about 0.025057 s, so 0.5 is stored as about
    // 0.525057. The 700 plays no part in it.
    const MarkerTimeline mp3 = MarkerTimeline::forMp3(Mp3Gapless{44100, 576, 700});
    importMarkers(store(),
                  {kTrack, 3.0, mp3},
                  {{0.5, {}, QStringLiteral("line 1")}},
                  kUser,
                  context(),
                  [&](Result<int> r) { done = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return done.has_value(); }));
    const auto stored = storedMarkers();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_DOUBLE_EQ(MarkersRecord::fromSnapshot(stored[0]).timelineLocationInSecondsAsDouble(),
                     0.5 + (576.0 + 529.0) / 44100);
}

// Files that are fine to read, in the shapes other programs write.
struct Accepted {
    // Becomes part of the GoogleTest test name, so it must be unique in its table and hold just
    // letters, digits or underscores.
    const char* name;
    Kind kind;
    QByteArray bytes;
    // Expected seconds and notes, in the order the reader returns them.
    std::vector<std::pair<double, QString>> markers;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. Without it, failures would show the struct as raw bytes.
void PrintTo(const Accepted& value, std::ostream* out) {
    *out << value.name;
}

// WriteBom puts the bytes FF FE in front of the text, the mark the UTF-16 case is named for.
QByteArray utf16(const QString& text) {
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder(text);
}

// Times are not held against a track length here, so the CSV row at 1:00:00.0 is read as 3600 s.
// In the first WAV, cue 2 has both a "note" and a "labl" entry and the note wins; cue 3 sits at
// the very last position, 132300 / 44100 = 3.0 s. The cut-short recording declares 88200 data
// bytes and holds 400, yet reads without error as a file with no markers.
std::vector<Accepted> acceptedFiles() {
    return {
        {"LabelsInUtf16WithItsMark",
         Kind::Labels,
         utf16(QStringLiteral("1.000000\t1.000000\tCafé\r\n")),
         {{1.0, QStringLiteral("Café")}}},
        {"LabelsWithSpectralLinesAndBlankLines",
         Kind::Labels,
         "\n1.5\t2.5\tChorus\n\\\t100.0\t2000.0\n\n3\t3\t\n",
         {{1.5, QStringLiteral("Chorus")}, {3.0, QString()}}},
        {"LabelsSeparatedBySpaces",
         Kind::Labels,
         "0.25 0.25 Count in\n",
         {{0.25, QStringLiteral("Count in")}}},
        {"CsvWithOtherColumnsAndCrLf",
         Kind::Csv,
         "Start,Note,Colour\r\n0:01.500,\"two\r\nlines\",red\r\n1:00:00.0,,\r\n",
         {{1.5, QStringLiteral("two\r\nlines")}, {3600.0, QString()}}},
        {"CsvWithOnlyANameAndPlainSeconds",
         Kind::Csv,
         "#,Name,Start\n1,Bridge,2.25\n",
         {{2.25, QStringLiteral("Bridge")}}},
        {"WavWithLabelsNotesAndLatin1",
         Kind::Wav,
         silentWav(kRate,
                   1,
                   kFrames,
                   cueChunk({{1, 0}, {2, 44100}, {3, kFrames}}) +
                       adtlList(adtlEntry("labl", 1, "Start") +
                                adtlEntry("note", 2, "Whole\nnote") +
                                adtlEntry("labl", 2, "Whole") + adtlEntry("labl", 3, "Caf\xe9"))),
         {{0.0, QStringLiteral("Start")},
          {1.0, QStringLiteral("Whole\nnote")},
          {3.0, QStringLiteral("Café")}}},
        {"WavWithATruncatedRecording",
         Kind::Wav,
         testing::riff(testing::fmtChunk(kRate, 1) + chunk("data", QByteArray(400, '\0'), 88200)) +
             QByteArray(),
         {}},
    };
}

class AcceptedFile : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedFile, ReadsItsMarkers) {
    const auto read = readAs(GetParam().kind, GetParam().bytes);
    ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
    // The comparison of seconds is exact, which holds because the times in the table have exact
    // binary forms. Where in the file a marker was found is not compared.
    std::vector<std::pair<double, QString>> got;
    for (const ReadMarker& marker : *read)
        got.emplace_back(marker.seconds, marker.note);
    EXPECT_EQ(got, GetParam().markers);
}

INSTANTIATE_TEST_SUITE_P(FromOtherPrograms,
                         AcceptedFile,
                         ::testing::ValuesIn(acceptedFiles()),
                         [](const auto& param) { return std::string(param.param.name); });

// Files that must be refused: the message, and nothing written.
struct Hostile {
    const char* name;
    Kind kind;
    QByteArray bytes;
    // A UTF-8 fragment that the error message has to contain, not the whole message.
    const char* message;
};

void PrintTo(const Hostile& value, std::ostream* out) {
    *out << value.name;
}

// Builds the files that are too long: the head, such as a CSV header, stands once and the line
// follows the given number of times.
QByteArray repeated(const QByteArray& head, const QByteArray& line, int times) {
    QByteArray bytes = head;
    for (int i = 0; i < times; ++i)
        bytes += line;
    return bytes;
}

// A fixed starting state gives the same bytes on every run, so a failure can be repeated. The
// unsigned arithmetic wraps by definition, and the top byte is used because the low bits of such a
// generator repeat quickly. The first byte is 0xD3.
QByteArray junk(int size) {
    QByteArray bytes(size, '\0');
    quint32 state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Sizes are chosen so that the intended limit is the one hit. 100000 lines of 5 bytes stay under 4
// MiB and fail on the count; 220000 lines of 20 bytes make 4400000 bytes and fail on size,
// although they also exceed the count. 3000 notes of 800 bytes make 2400000 bytes, reported as
// 2343 KiB, in a file still below the size and count limits.
std::vector<Hostile> hostileFiles() {
    // A well-formed file without cue points. Cases below cut it to 10 bytes, less than the 12 of a
    // RIFF/WAVE header, swap its first four bytes for RF64, or use it unchanged.
    const QByteArray wav = silentWav(kRate, 1, kFrames);
    // In the cue cases the declared and the real sizes differ on purpose: one chunk declares 28
    // bytes and holds 4, another claims 5 points with 24 bytes, room for one. The chunk of 20000
    // points really has room for them, so the marker limit refuses it. Position kFrames + 1 is the
    // first one refused, as kFrames itself is accepted.
    return {
        {"LabelsInLatin1",
         Kind::Labels,
         "1.0\t1.0\tok\n2.0\t2.0\tCaf\xe9\n",
         "not UTF-8 text: line 2"},
        {"LabelsOfBinaryJunk", Kind::Labels, junk(4096), "binary data"},
        {"LabelsThatAreNotLabels", Kind::Labels, "start end text\n", "Line 1 is not a label"},
        {"LabelsWithANotANumberTime", Kind::Labels, "nan\tnan\tx\n", "Line 1 is not a label"},
        {"LabelsBeforeTheStart",
         Kind::Labels,
         "1\t1\tok\n-1.5\t-1.5\tearly\n",
         "line 2 is at -1.500000, before the start"},
        {"LabelsPastTheEnd",
         Kind::Labels,
         "99\t99\tlate\n",
         "past the end of the track (0:03.000)"},
        {"LabelsOfAHundredThousandLines",
         Kind::Labels,
         repeated({}, "0\t0\t\n", 100000),
         "more than 10000 labels"},
        {"LabelsOverFourMebibytes",
         Kind::Labels,
         repeated({}, "1.000000\t1.000000\tx\n", 220000),
         "larger than 4096 KiB"},
        {"LabelsWithNotesOverTwoMebibytes",
         Kind::Labels,
         repeated({}, "1\t1\t" + QByteArray(800, 'n') + "\n", 3000),
         "notes hold 2343 KiB in all, more than the 2048 KiB"},
        {"EmptyLabels", Kind::Labels, "\n\n", "holds no markers"},
        {"CsvWithoutAHeader", Kind::Csv, "1,Intro,0:01.000\n", "not the header"},
        {"CsvWithAQuoteLeftOpen",
         Kind::Csv,
         "#,Name,Start\n1,\"Intro,0:01.000\n",
         "Line 2: a quoted field is never closed"},
        {"CsvWithAStartThatIsNotATime",
         Kind::Csv,
         "#,Name,Start\n1,x,soon\n",
         "the start \"soon\" is not a time"},
        {"CsvWithSeventySeconds", Kind::Csv, "#,Name,Start\n1,x,0:70.000\n", "is not a time"},
        {"CsvBeforeTheStart", Kind::Csv, "Start\n-0:01.000\n", "before the start"},
        {"CsvOfAHundredThousandLines",
         Kind::Csv,
         repeated("Start\n", "1\n", 100000),
         "more than 10000 rows"},
        {"CsvInLatin1", Kind::Csv, "Start,Note\n1,\x93quoted\x94\n", "not UTF-8"},
        {"WavOfBinaryJunk", Kind::Wav, junk(4096), "not a WAV file"},
        {"WavCutShortInItsHeader", Kind::Wav, wav.left(10), "shorter than a WAV header"},
        {"WavWithACueChunkCutShort",
         Kind::Wav,
         silentWav(kRate, 1, kFrames, chunk("cue ", le32(1), 4 + 24)),
         "\"cue\" chunk is cut short"},
        {"WavWithACueCountThatLies",
         Kind::Wav,
         silentWav(kRate, 1, kFrames, chunk("cue ", le32(5) + QByteArray(24, '\0'))),
         "claims 5 cue points and has room for 1"},
        {"WavWithAnOversizedCueChunk",
         Kind::Wav,
         silentWav(kRate, 1, 10, chunk("cue ", le32(20000) + QByteArray(24 * 20000, '\0'))),
         "more than the 10000 markers"},
        {"WavWithACuePointPastTheEnd",
         Kind::Wav,
         silentWav(kRate, 1, kFrames, cueChunk({{1, kFrames + 1}})),
         "Cue point 1 lies past the end of the audio"},
        {"WavWithALabelRunningPastItsList",
         Kind::Wav,
         silentWav(kRate,
                   1,
                   kFrames,
                   cueChunk({{1, 0}}) + chunk("LIST", "adtllabl" + le32(500) + le32(1) + "x")),
         "runs past the list's end"},
        {"WavWithAnOversizedLabelList",
         Kind::Wav,
         silentWav(kRate,
                   1,
                   kFrames,
                   cueChunk({{1, 0}}) +
                       adtlList(adtlEntry("note", 1, QByteArray((4 << 20) + 10, 'x')))),
         "label list is"},
        {"WavThatIsRf64", Kind::Wav, "RF64" + wav.mid(4), "RF64"},
        {"WavWithoutAudio", Kind::Wav, testing::riff(testing::fmtChunk(kRate, 1)), "no data chunk"},
        {"WavWithADamagedFormat",
         Kind::Wav,
         testing::riff(chunk("fmt ", QByteArray(16, '\0')) + chunk("data", QByteArray(4, '\0'))),
         "format chunk is damaged"},
        {"WavWithoutCuePoints", Kind::Wav, wav, "holds no markers"},
    };
}

// Takes its parameter through WithParamInterface because MarkerImport already derives from
// GoogleTest's Test; TestWithParam would add a second Test base.
class HostileImport : public MarkerImport, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileImport, IsRefusedWithAMessageAndWritesNothing) {
    const auto added = import(GetParam().kind, GetParam().bytes);
    ASSERT_FALSE(added.ok());
    // Rules out a timeout or another store failure passing for a refusal.
    EXPECT_EQ(added.error().code, ErrorCode::InvalidArgument);
    EXPECT_TRUE(added.error().message.contains(QString::fromUtf8(GetParam().message)))
        << added.error().message.toStdString();
    // Matters most for refusals that come after reading, such as a label at 99 s on the 3 s track,
    // where importMarkers already has markers in hand.
    EXPECT_TRUE(storedMarkers().empty());
}

INSTANTIATE_TEST_SUITE_P(Files,
                         HostileImport,
                         ::testing::ValuesIn(hostileFiles()),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace tc::markers
