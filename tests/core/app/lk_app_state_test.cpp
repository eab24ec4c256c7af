/*
 * Exercises LKAppState with a real PreferencesStore on a JSON file in a temporary folder.
 * Persistence is checked from both ends: a test writes the file and restores from it, or calls a
 * setter and reads the file back, often with a second store and state on the same path as the next
 * run. A persisted setter reaches the file only after initializePersistedState() and while the
 * store lives. The setters tested here are silent; update() sends `changed`, so several tests
 * count notifications and expect none.
 */
#include "core/app/lk_app_state.h"
#include "core/app/preference_keys.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tc {
namespace {

using Mode = PlaylistAutoplayMode;

class LKAppStateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path() const { return m_dir.filePath(QStringLiteral("preferences.json")); }

    // Replaces the whole file. `f` closes on return, so a store made afterwards sees the full
    // text.
    void writeFile(const QByteArray& json) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }

    // Reads the file afresh at each call, past the store, so it shows what has reached the disk. A
    // missing file and text that is not a JSON object both come out as an empty object.
    QJsonObject fileObject() const {
        QFile f(path());
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    QTemporaryDir m_dir;
};

TEST_F(LKAppStateTest, DefaultsBeforeAnyRestore) {
    LKAppState state;
    EXPECT_EQ(state.CurrentSelectedPlaylistDocID(), QString());
    EXPECT_EQ(state.CurrentPlayingTrackRef(), std::nullopt);
    // The mode is an optional that starts with a value. That differs from std::nullopt, which a
    // stored name that is unknown leaves behind.
    EXPECT_EQ(state.CurrentPlaylistAutoplayMode(), Mode::PLAY_TRACK_THEN_STOP);
    EXPECT_FALSE(state.PlaybackStarted());
    EXPECT_FALSE(state.MatchLoudness());
    EXPECT_EQ(state.AppVersion(), QStringLiteral("1.0.0"));
    EXPECT_EQ(state.HighlightedTrackDocID(), QString());
    EXPECT_EQ(state.HighlightedTrackPositionY(), -1.0);
    EXPECT_EQ(state.HighlightedSetDocID(), QString());
    EXPECT_EQ(state.HighlightedPlaylistDocID(), QString());
    EXPECT_EQ(state.AuditLogDate(), QString());
    EXPECT_EQ(state.AuditLogChange(), AuditLogChangeStruct());
    EXPECT_FALSE(state.AuditLogChange().hasCollectionName());
    EXPECT_FALSE(state.AuditLogChange().hasFieldValueAfter());
    EXPECT_EQ(state.preferences(), nullptr);
}

// What the three restore steps make of a stored preferences file.
struct RestoreCase {
    const char* name;
    QByteArray json; // "" = no file
    QString playlistDocId;
    std::optional<QString> trackRefPath;
    // std::nullopt means that the state must have no mode. A missing key or a value that is not a
    // string gives the default instead; only a string that names no mode gives std::nullopt.
    std::optional<Mode> mode;
};

class LKAppStateRestore : public LKAppStateTest,
                          public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(LKAppStateRestore, RestoresPersistedFields) {
    const RestoreCase& c = GetParam();
    // On a first run no file is written at all, not even an empty one, so the store starts on a
    // path that does not exist.
    if (!c.json.isEmpty()) {
        writeFile(c.json);
    }
    const auto prefs = std::make_shared<PreferencesStore>(path());
    LKAppState state;
    int notifications = 0;
    // Connected before the restore, so that a notification sent during it would be counted.
    QObject::connect(&state, &LKAppState::changed, [&] { ++notifications; });
    state.initializePersistedState(prefs);

    EXPECT_EQ(state.CurrentSelectedPlaylistDocID(), c.playlistDocId);
    EXPECT_EQ(state.CurrentPlayingTrackRef().has_value(), c.trackRefPath.has_value());
    // The paths are compared only when both sides have one; a mismatch in presence has already
    // failed above, without a read from an empty optional.
    if (c.trackRefPath && state.CurrentPlayingTrackRef()) {
        EXPECT_EQ(state.CurrentPlayingTrackRef()->path(), *c.trackRefPath);
    }
    EXPECT_EQ(state.CurrentPlaylistAutoplayMode(), c.mode);
    EXPECT_EQ(state.preferences(), prefs.get());
    EXPECT_EQ(notifications, 0);
    if (!c.json.isEmpty()) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Compared byte for byte, so writing the same values in another layout would show too. The
        // corrupt file must also stay as it was found.
        EXPECT_EQ(f.readAll(), c.json) << "restoring must not write the file";
    }
}

// "tracks" has one segment and names a collection, so it gives no reference, while "tracks/T9"
// names a document. Mode names must match in case. The corrupt text ends inside a string, and
// nothing of the playlist id before the break is recovered.
INSTANTIATE_TEST_SUITE_P(
    Table,
    LKAppStateRestore,
    ::testing::Values(
        RestoreCase{"FirstRun", "", QString(), std::nullopt, Mode::PLAY_TRACK_THEN_STOP},
        RestoreCase{"EmptyObject", "{}", QString(), std::nullopt, Mode::PLAY_TRACK_THEN_STOP},
        RestoreCase{"AllValid",
                    R"({"lk_CurrentSelectedPlaylistDocID": "P1",
                        "lk_CurrentPlayingTrackRef": "tracks/T9",
                        "lk_CurrentPlaylistAutoplayMode": "AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST"})",
                    QStringLiteral("P1"),
                    QStringLiteral("tracks/T9"),
                    Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST},
        RestoreCase{"StopAtEndMode",
                    R"({"lk_CurrentPlaylistAutoplayMode":
                        "AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST"})",
                    QString(),
                    std::nullopt,
                    Mode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST},
        // A wrong type fails only its own step; the others still restore.
        RestoreCase{"PlaylistIdNotAString",
                    R"({"lk_CurrentSelectedPlaylistDocID": 12,
                        "lk_CurrentPlayingTrackRef": "tracks/T1",
                        "lk_CurrentPlaylistAutoplayMode": "PLAY_TRACK_THEN_STOP"})",
                    QString(),
                    QStringLiteral("tracks/T1"),
                    Mode::PLAY_TRACK_THEN_STOP},
        RestoreCase{"ModeIsABoolean",
                    R"({"lk_CurrentSelectedPlaylistDocID": "P2",
                        "lk_CurrentPlaylistAutoplayMode": true})",
                    QStringLiteral("P2"),
                    std::nullopt,
                    Mode::PLAY_TRACK_THEN_STOP},
        RestoreCase{"ModeIsNull",
                    R"({"lk_CurrentPlaylistAutoplayMode": null})",
                    QString(),
                    std::nullopt,
                    Mode::PLAY_TRACK_THEN_STOP},
        // An unknown name yields no mode at all rather than the default.
        RestoreCase{"UnknownModeName",
                    R"({"lk_CurrentPlaylistAutoplayMode": "SHUFFLE"})",
                    QString(),
                    std::nullopt,
                    std::nullopt},
        RestoreCase{"ModeNameWrongCase",
                    R"({"lk_CurrentPlaylistAutoplayMode": "play_track_then_stop"})",
                    QString(),
                    std::nullopt,
                    std::nullopt},
        RestoreCase{
            "TrackRefIsACollectionPath",
            R"({"lk_CurrentPlayingTrackRef": "tracks", "lk_CurrentSelectedPlaylistDocID": "P3"})",
            QStringLiteral("P3"),
            std::nullopt,
            Mode::PLAY_TRACK_THEN_STOP},
        RestoreCase{"TrackRefEmptyOrDotted",
                    R"({"lk_CurrentPlayingTrackRef": "tracks/../x"})",
                    QString(),
                    std::nullopt,
                    Mode::PLAY_TRACK_THEN_STOP},
        RestoreCase{"TrackRefNotAString",
                    R"({"lk_CurrentPlayingTrackRef": ["tracks", "T1"]})",
                    QString(),
                    std::nullopt,
                    Mode::PLAY_TRACK_THEN_STOP},
        RestoreCase{"CorruptFile",
                    R"({"lk_CurrentSelectedPlaylistDocID": "P)",
                    QString(),
                    std::nullopt,
                    Mode::PLAY_TRACK_THEN_STOP}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(LKAppStateTest, PersistedSettersWriteAtOnceWithoutNotifying) {
    const auto prefs = std::make_shared<PreferencesStore>(path());
    LKAppState state;
    state.initializePersistedState(prefs);
    int notifications = 0;
    QObject::connect(&state, &LKAppState::changed, [&] { ++notifications; });

    state.setCurrentSelectedPlaylistDocID(QStringLiteral("P7"));
    EXPECT_EQ(state.CurrentSelectedPlaylistDocID(), QStringLiteral("P7"));
    // The file is read straight after the setter, with no event loop in between, so the write must
    // be finished when the setter returns.
    EXPECT_EQ(fileObject().value(prefkeys::kCurrentSelectedPlaylistDocID).toString(),
              QStringLiteral("P7"));

    state.setCurrentPlaylistAutoplayMode(Mode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST);
    EXPECT_EQ(fileObject().value(prefkeys::kCurrentPlaylistAutoplayMode).toString(),
              QStringLiteral("AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST"));
    EXPECT_EQ(notifications, 0);

    // Unpersisted fields stay out of the file.
    state.setHighlightedTrackDocID(QStringLiteral("T1"));
    state.setPlaybackStarted(true);
    // A stored track reference is restored at start, yet this setter does not write one: the file
    // still holds just two keys.
    state.setCurrentPlayingTrackRef(DocumentReference(QStringLiteral("tracks/T1")));
    // QJsonObject lists its keys in sorted order, so the mode comes first although it was set
    // second.
    EXPECT_EQ(fileObject().keys(),
              (QStringList{QStringLiteral("lk_CurrentPlaylistAutoplayMode"),
                           QStringLiteral("lk_CurrentSelectedPlaylistDocID")}));

    // A new run restores what was set.
    const auto prefs2 = std::make_shared<PreferencesStore>(path());
    LKAppState next;
    // This state is filled from a store of its own, so the values must have travelled through the
    // file.
    next.initializePersistedState(prefs2);
    EXPECT_EQ(next.CurrentSelectedPlaylistDocID(), QStringLiteral("P7"));
    EXPECT_EQ(next.CurrentPlaylistAutoplayMode(),
              Mode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST);
}

// "Match loudness" is kept as a boolean; anything else is off.
TEST_F(LKAppStateTest, MatchLoudnessIsKeptAcrossRunsAndOnlyABooleanCounts) {
    // The text "true" and the number 1 must not be taken for true, and a missing key is off as
    // well.
    const struct {
        QByteArray json;
        bool restored;
    } stored[] = {
        {R"({"lk_MatchLoudness": true})", true},
        {R"({"lk_MatchLoudness": false})", false},
        {R"({"lk_MatchLoudness": "true", "lk_CurrentSelectedPlaylistDocID": "P1"})", false},
        {R"({"lk_MatchLoudness": 1})", false},
        {"{}", false},
    };
    for (const auto& c : stored) {
        writeFile(c.json);
        const auto prefs = std::make_shared<PreferencesStore>(path());
        LKAppState state;
        state.initializePersistedState(prefs);
        EXPECT_EQ(state.MatchLoudness(), c.restored) << c.json.constData();
    }
    // The last row left "{}" in the file, so the setting starts off and the true found below was
    // written by the setter.
    const auto prefs = std::make_shared<PreferencesStore>(path());
    LKAppState state;
    state.initializePersistedState(prefs);
    int notifications = 0;
    QObject::connect(&state, &LKAppState::changed, [&] { ++notifications; });
    state.setMatchLoudness(true);
    EXPECT_TRUE(fileObject().value(prefkeys::kMatchLoudness).toBool());
    EXPECT_EQ(notifications, 0);
    const auto again = std::make_shared<PreferencesStore>(path());
    LKAppState next;
    next.initializePersistedState(again);
    EXPECT_TRUE(next.MatchLoudness());
}

TEST_F(LKAppStateTest, ClearingTheModeRemovesItsKeySoTheNextRunUsesTheDefault) {
    const auto prefs = std::make_shared<PreferencesStore>(path());
    LKAppState state;
    state.initializePersistedState(prefs);
    state.setCurrentPlaylistAutoplayMode(Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST);
    // Setting std::nullopt deletes the key instead of storing an empty value. The running state
    // then has no mode, while the next run finds no key and takes the default.
    state.setCurrentPlaylistAutoplayMode(std::nullopt);
    EXPECT_EQ(state.CurrentPlaylistAutoplayMode(), std::nullopt);
    EXPECT_FALSE(fileObject().contains(prefkeys::kCurrentPlaylistAutoplayMode));

    const auto prefs2 = std::make_shared<PreferencesStore>(path());
    LKAppState next;
    next.initializePersistedState(prefs2);
    EXPECT_EQ(next.CurrentPlaylistAutoplayMode(), Mode::PLAY_TRACK_THEN_STOP);
}

TEST_F(LKAppStateTest, SettersBeforeRestoreOnlyAssign) {
    LKAppState state;
    state.setCurrentSelectedPlaylistDocID(QStringLiteral("P1"));
    EXPECT_EQ(state.CurrentSelectedPlaylistDocID(), QStringLiteral("P1"));
    // No store was handed over, so there is nowhere to write and the file is not even created.
    EXPECT_FALSE(QFile::exists(path()));
}

// The shell that owned the store has ended (a sign-out in tests, the end of
// a run): the state keeps no handle on it, and its setters only assign.
TEST_F(LKAppStateTest, SettersOnlyAssignOnceTheStoreHasGone) {
    LKAppState state;
    auto prefs = std::make_shared<PreferencesStore>(path());
    state.initializePersistedState(prefs);
    state.setCurrentPlaylistAutoplayMode(Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST);
    // `prefs` is the last owner, since the state holds no share in the store: the reset destroys
    // it and preferences() turns to nullptr.
    prefs.reset();
    EXPECT_EQ(state.preferences(), nullptr);

    // None of these calls may reach the file. A written std::nullopt would have removed the mode's
    // key, and a written playlist id would have added a second one; the checks below find one key
    // with the value set before the reset.
    state.setCurrentPlaylistAutoplayMode(Mode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST);
    state.setCurrentPlaylistAutoplayMode(std::nullopt);
    state.setCurrentSelectedPlaylistDocID(QStringLiteral("P9"));
    EXPECT_EQ(state.CurrentSelectedPlaylistDocID(), QStringLiteral("P9"));
    EXPECT_EQ(state.CurrentPlaylistAutoplayMode(), std::nullopt);
    EXPECT_EQ(fileObject().keys(), QStringList{QStringLiteral("lk_CurrentPlaylistAutoplayMode")});
    EXPECT_EQ(fileObject().value(prefkeys::kCurrentPlaylistAutoplayMode).toString(),
              QStringLiteral("AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST"));
}

TEST_F(LKAppStateTest, PersistedSetterReplacesACorruptFile) {
    // Restoring leaves unreadable text alone; the first persisted setter then puts a valid object
    // in its place.
    writeFile("not json");
    const auto prefs = std::make_shared<PreferencesStore>(path());
    LKAppState state;
    state.initializePersistedState(prefs);
    state.setCurrentSelectedPlaylistDocID(QStringLiteral("P5"));
    EXPECT_EQ(fileObject().value(prefkeys::kCurrentSelectedPlaylistDocID).toString(),
              QStringLiteral("P5"));
}

TEST_F(LKAppStateTest, UpdateRunsTheChangeThenNotifies) {
    LKAppState state;
    std::vector<QString> seen;
    // Records the value at the moment of the signal, not just a count, so that a notification sent
    // before the change would show up as an empty id.
    QObject::connect(
        &state, &LKAppState::changed, [&] { seen.push_back(state.HighlightedTrackDocID()); });
    state.update([&] { state.setHighlightedTrackDocID(QStringLiteral("T3")); });
    // Without a change to run, update() still notifies, hence the second "T3".
    state.update();
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("T3"), QStringLiteral("T3")}));
}

TEST(SafeInit, SwallowsAnyFailure) {
    EXPECT_NO_THROW(safeInit([] { throw ConversionError(QStringLiteral("x")); }));
    // An int is not derived from std::exception, so this passes only if safeInit() catches
    // whatever is thrown.
    EXPECT_NO_THROW(safeInit([] { throw 42; }));
    bool ran = false;
    safeInit([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(LKAppStateInstance, IsOneObjectForTheRun) {
    LKAppState& a = LKAppState::instance();
    EXPECT_EQ(&a, &LKAppState::instance());
    // The instance is shared by the whole test process. The other tests in this file build their
    // own LKAppState, so none of them has changed its mode.
    EXPECT_EQ(a.CurrentPlaylistAutoplayMode(), Mode::PLAY_TRACK_THEN_STOP);
}

} // namespace
} // namespace tc
