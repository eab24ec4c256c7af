/*
 * Checks marker exports from both ends: reading markers out of a document store and saving files
 * to disk. The reading tests seed tracks and markers under one playlist through the MarkerExport
 * fixture, start an asynchronous read and wait for its callback before they look at the result.
 * The saving tests need no store: SavingFails runs one body over a table of saves that must fail,
 * each in a fresh temporary folder, and compares the folder with what was put there.
 */
#include "core/markers/marker_export.h"
#include "core/records/playlists_record.h"
#include "core/records/store_fixture.h"
#include "support/markers/wav_bytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// What an export reads and how it writes: the markers a track shows (not
// the deleted ones) in time order, a playlist's tracks in its order, and
// files that are written whole or not at all, never over the track's own.

namespace tc::markers {
namespace {

using records_test::waitFor;

const DocumentReference kUser(QStringLiteral("users/U1"));
const DocumentReference kPlaylist(QStringLiteral("playlists/P1"));

// A file that can't be opened gives the same empty result as an empty file, so compare only with
// content that isn't empty, as the tests here do.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held; a short write counts as a failure.
bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class MarkerExport : public records_test::StoreTest {
protected:
    // The base class has to set up first, because the playlist is written to its store. Seeded
    // tracks refer to this playlist.
    void SetUp() override {
        records_test::StoreTest::SetUp();
        ASSERT_TRUE(addPlaylist(kPlaylist.path()).ok());
    }
    // A track of `reader`'s in P1. Another user's track is put in place past
    // the access rules (they would not let that user write into U1's playlist).
    DocumentReference
    seedTrack(const QString& id, double order, const QString& reader = QStringLiteral("U1")) {
        // The id serves as the track's name too, so a test can recognise a track by the id it was
        // seeded with.
        const DocumentReference track = TracksRecord::collection().document(id);
        ValueMap data = createTracksRecordData(
            {.playlistRef = kPlaylist,
             .order = order,
             .ownerRef = DocumentReference(QStringLiteral("users/") + reader),
             .trackName = id,
             .isDeleted = false});
        // The access lists and the creator follow the reader, so a track seeded for U2 is not
        // readable by U1 although it lies in U1's playlist.
        data.insert(QStringLiteral("read_allowed"), Value::fromStringList({reader}));
        data.insert(QStringLiteral("write_allowed"), Value::fromStringList({reader}));
        data.insert(QStringLiteral("created_by"),
                    DocumentReference(QStringLiteral("users/") + reader));
        EXPECT_TRUE(
            (reader == QStringLiteral("U1") ? set(track, data) : setUnchecked(track, data)).ok());
        return track;
    }
    void seedMarker(const DocumentReference& track, const ValueMap& data) {
        EXPECT_TRUE(set(MarkersRecord::createDoc(track), data).ok());
    }
    // Stores the time twice, cut to whole seconds and exact: 2.5 becomes 2 and 2.5, and 0.25
    // becomes 0 and 0.25.
    static ValueMap markerAt(double seconds, const QString& note, bool deleted = false) {
        return createMarkersRecordData({.timelineLocationInSeconds = qint64(seconds),
                                        .noteAsMarkdown = note,
                                        .ownerRef = kUser,
                                        .isDeleted = deleted,
                                        .timelineLocationInSecondsAsDouble = seconds});
    }
};

// The markers are seeded out of time order, so the expected order can't come from the order of
// writing.
TEST_F(MarkerExport, ReadsTheShownMarkersInTimeOrder) {
    const DocumentReference track = seedTrack(QStringLiteral("T1"), 0);
    seedMarker(track, markerAt(2.5, QStringLiteral("late")));
    seedMarker(track, markerAt(0.25, QStringLiteral("early")));
    seedMarker(track, markerAt(1.0, QStringLiteral("deleted"), true));
    // A marker stored with whole seconds only.
    seedMarker(track,
               createMarkersRecordData({.timelineLocationInSeconds = qint64{2},
                                        .noteAsMarkdown = QStringLiteral("whole"),
                                        .ownerRef = kUser,
                                        .isDeleted = false}));
    std::optional<Result<std::vector<MarkersRecord>>> read;
    readTrackMarkers(store(), track, context(), [&](auto r) { read = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return read.has_value(); }));
    ASSERT_TRUE(read->ok());
    // The timeline value of 0.5 is taken off each time, and the result doesn't go below zero: 0.25
    // gives 0.0, the whole 2 gives 1.5 and 2.5 gives 2.0. The marker without an exact time falls
    // back to its whole seconds and still sorts between the others.
    const MarkerPoints points = markerPoints(read->value(), MarkerTimeline{0.5});
    EXPECT_EQ(points,
              (MarkerPoints{{0.0, QStringLiteral("early")},
                            {1.5, QStringLiteral("whole")},
                            {2.0, QStringLiteral("late")}}));
}

// The track with order 20 is written before the one with order 10, so the result has to be sorted
// by the order field.
TEST_F(MarkerExport, ReadsAPlaylistsTracksInOrderEachWithItsMarkers) {
    const DocumentReference second = seedTrack(QStringLiteral("Second"), 20);
    const DocumentReference first = seedTrack(QStringLiteral("First"), 10);
    // U2's track is seeded while U2 is signed in, and U1 must be back before the markers are
    // written and read. With order 5 it would come first in the result if the read didn't leave it
    // out.
    signIn(QStringLiteral("U2"));
    seedTrack(QStringLiteral("Someone else's"), 5, QStringLiteral("U2"));
    signIn(QStringLiteral("U1"));
    seedMarker(first, markerAt(1, QStringLiteral("a")));
    seedMarker(first, markerAt(2, QStringLiteral("b")));
    seedMarker(second, markerAt(3, QStringLiteral("c")));
    std::optional<Result<std::vector<TrackWithMarkers>>> read;
    readPlaylistMarkers(
        store(), kPlaylist, QStringLiteral("U1"), context(), [&](auto r) { read = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return read.has_value(); }));
    ASSERT_TRUE(read->ok()) << read->error().message.toStdString();
    // Fatal, since the lines below index two entries.
    ASSERT_EQ(read->value().size(), 2u);
    EXPECT_EQ(read->value()[0].track.trackName(), QStringLiteral("First"));
    EXPECT_EQ(read->value()[0].markers.size(), 2u);
    EXPECT_EQ(read->value()[1].track.trackName(), QStringLiteral("Second"));
    EXPECT_EQ(read->value()[1].markers.size(), 1u);
}

// A save that fails leaves the file that was there (or none) and no
// temporary file; a WAV copy never goes over the track's own file.
struct FailedSave {
    // Used both in failure messages and as the test's name, so it must be unique in the table and
    // consist of letters, digits or underscores.
    const char* name;
    // Takes the folder as an argument because the temporary folder is made only when the test
    // runs, long after the table is built.
    std::function<Status(const QString& folder)> save;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailedSave.
void PrintTo(const FailedSave& value, std::ostream* out) {
    *out << value.name;
}

class SavingFails : public ::testing::TestWithParam<FailedSave> {};

// Every case gets the same three files, whichever it uses, so one set of checks afterwards fits
// the whole table.
TEST_P(SavingFails, KeepsWhatWasThere) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("take.wav"));
    const QByteArray take = testing::silentWav(8000, 1, 800);
    ASSERT_TRUE(write(source, take));
    ASSERT_TRUE(write(dir.filePath(QStringLiteral("old.wav")), "what was there"));
    ASSERT_TRUE(write(dir.filePath(QStringLiteral("notes.txt")), "not audio"));
    const Status saved = GetParam().save(dir.path());
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().message.contains(QString::fromUtf8(GetParam().message)))
        << saved.error().message.toStdString();
    EXPECT_EQ(contentOf(source), take);
    EXPECT_EQ(contentOf(dir.filePath(QStringLiteral("old.wav"))), "what was there");
    // Hidden files are listed as well, so that a leftover temporary file with a leading dot is
    // noticed. The expected names are in alphabetical order, as QDir sorts by name by default.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("notes.txt"),
                           QStringLiteral("old.wav"),
                           QStringLiteral("take.wav")}));
}

INSTANTIATE_TEST_SUITE_P(
    Files,
    SavingFails,
    ::testing::Values(FailedSave{"OverTheTracksOwnFile",
                                 [](const QString& folder) {
                                     return saveWavCopy(folder + QStringLiteral("/take.wav"),
                                                        folder + QStringLiteral("/take.wav"),
                                                        {{0.5, {}}});
                                 },
                                 "is the track's own file"},
                      FailedSave{"OverTheTracksOwnFileByAnotherPath",
                                 [](const QString& folder) {
                                     // The two paths differ as text but lead to one file, so a
                                     // plain comparison of the strings would miss it.
                                     return saveWavCopy(folder + QStringLiteral("/take.wav"),
                                                        folder + QStringLiteral("/./take.wav"),
                                                        {{0.5, {}}});
                                 },
                                 "is the track's own file"},
                      FailedSave{"FromAFileThatIsNotAWav",
                                 [](const QString& folder) {
                                     // The target already exists, so this case also shows that a
                                     // source that can't be read leaves the old target as it was.
                                     return saveWavCopy(folder + QStringLiteral("/notes.txt"),
                                                        folder + QStringLiteral("/old.wav"),
                                                        {{0.5, {}}});
                                 },
                                 "not a WAV file"},
                      FailedSave{"IntoAFolderThatIsMissing",
                                 [](const QString& folder) {
                                     // The folder is never created, so the save has nowhere to
                                     // write; the message has to name the file.
                                     return saveFile(folder + QStringLiteral("/gone/labels.txt"),
                                                     "0\t0\tx\n");
                                 },
                                 "labels.txt could not be written"}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace tc::markers
