/*
 * Checks which track follows when one ends or fails, for each autoplay mode. The fixture wires a
 * real PlaybackEngine and Autoplay to a fake audio platform: list sets the playlist, press starts
 * a track, and run then ends or fails whatever the pipeline has open. The results are read from
 * the URLs the pipelines were given and from the messages the sink recorded. The list must be set
 * before press, as it is what tells autoplay about the other tracks. nextTrackId is tested by
 * itself, without the fixture.
 */
#include "core/app/lk_app_state.h"
#include "core/playback/autoplay.h"
#include "core/playback/playback_engine.h"
#include "fake_audio_platform.h"
#include "support/recording_message_sink.h"

#include <QSet>

#include <gtest/gtest.h>

namespace tc {
namespace {

using Mode = PlaylistAutoplayMode;

QString urlOf(const QString& id) {
    return QStringLiteral("https://proxy.example/acct/") + id + QStringLiteral(".wav");
}

// A playlist whose rows are not built: only the list knows the tracks.
class AutoplayTest : public ::testing::Test {
protected:
    // The order of these members matters: engine and autoplay are built with references to the
    // ones above them, and are destroyed before them.
    test::FakeAudioPlatform platform;
    Observable<QString> current{QString()};
    LKAppState state;
    testing::RecordingMessageSink messages;
    PlaybackEngine engine{platform, current, state};
    Autoplay autoplay{engine, current, state, messages};

    // Tracks "A", "B", ...; those in `noAudio` have neither a URL nor a file.
    void list(const QStringList& ids, const QSet<QString>& noAudio = {}) {
        QList<PlaylistEntry> entries;
        for (const QString& id : ids) {
            const QString title = QStringLiteral("Take ") + id;
            // An empty URL together with the empty path below leaves the entry with nothing to
            // play. The title is set all the same, since the skip message quotes it.
            const QString url = noAudio.contains(id) ? QString() : urlOf(id);
            entries.append({AudioSource::network(url, id, title),
                            AudioSource::localFile(QString(), id, title),
                            120});
        }
        engine.setPlaylist(entries);
    }
    // The user presses play on a card of `id`, which then scrolls away.
    void press(const QString& id) {
        // The session is given its audio before it is told to play, as a card would do. Releasing
        // it at once means that what follows has to work without any card holding a session.
        TrackSession* session = engine.acquire(id);
        session->setStoredDuration(120);
        session->setAudio(AudioSource::network(urlOf(id), id, QStringLiteral("Take ") + id),
                          AudioSource::localFile(QString(), id, QString()));
        session->playOrPause();
        engine.release(session);
    }
    test::FakeAudioBackend& player() { return platform.player(); }
    // The tracks the pipeline opened, in order.
    QStringList opened() const {
        // Opens with an empty URL are left out, as they name no track. The id is the file name up
        // to its first dot, so ".../B.wav" gives "B", the reverse of urlOf.
        QStringList ids;
        for (const auto& open : platform.opens()) {
            if (!open.url.isEmpty())
                ids << open.url.fileName().section(QLatin1Char('.'), 0, 0);
        }
        return ids;
    }
    // Plays what the pipeline has open to its end, or fails it when it is
    // one of `broken`; up to `steps` times, while something is open.
    void run(const QSet<QString>& broken, int steps) {
        // player() is asked again at each use because a failure may have led to a new pipeline. A
        // step either fails the open track or plays it to the end, and the following track is
        // expected to be open by the time the call returns, as no event loop runs in between.
        for (int i = 0; i < steps && !player().url().isEmpty(); ++i) {
            if (broken.contains(player().url().fileName().section(QLatin1Char('.'), 0, 0))) {
                player().fail(PlaybackFailure::UnsupportedFormat);
                continue;
            }
            // Reports a length, then a position inside it, then the end, so the track has visibly
            // played before it finishes.
            player().load(2000);
            player().advanceTo(1000);
            player().reachEnd();
        }
    }
};

struct NextCase {
    const char* name;
    Mode mode;
    // Compared with as many of the first opens as it lists; later ones are not looked at.
    QStringList expectedOpens;
};

class AutoplayNextTest : public AutoplayTest, public ::testing::WithParamInterface<NextCase> {};

// Started on B of A, B, C, whose other rows do not exist.
TEST_P(AutoplayNextTest, PlaysTheNextListedTrackByTheMode) {
    // In the loop mode the three steps end B, C and A, and the end of A would open B once more.
    // That is why the comparison stops at the length of the expected list.
    state.setCurrentPlaylistAutoplayMode(GetParam().mode);
    list({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    press(QStringLiteral("B"));
    run({}, 3);
    EXPECT_EQ(opened().mid(0, GetParam().expectedOpens.size()), GetParam().expectedOpens);
    EXPECT_TRUE(messages.texts().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    AutoplayNextTest,
    ::testing::Values(NextCase{"SingleTrack", Mode::PLAY_TRACK_THEN_STOP, {QStringLiteral("B")}},
                      NextCase{"PlaylistOnce",
                               Mode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST,
                               {QStringLiteral("B"), QStringLiteral("C")}},
                      NextCase{"LoopPlaylist",
                               Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST,
                               {QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}}),
    [](const auto& param) { return std::string(param.param.name); });

struct SkipCase {
    const char* name;
    Mode mode;
    QStringList tracks;
    // These have a URL and are opened, and then the pipeline reports a failure.
    QSet<QString> broken;
    // These have no source at all, so they are expected to be skipped without being opened.
    QSet<QString> noAudio;
    QString start;
    QStringList expectedOpens;
    // Compared in full, so a missing or an extra message fails the case.
    QStringList expectedMessages;
    bool playsOn = false; // still playing after the six steps
};

class AutoplaySkipTest : public AutoplayTest, public ::testing::WithParamInterface<SkipCase> {};

// In the first loop case the steps end A, fail B, end C, end A, fail B and end C. That gives the
// opens A, B, C, A, B, C, two messages about B, and a track still playing. Where nothing can play,
// the last failure brings the closing message in place of a third "Skipped" one.
TEST_P(AutoplaySkipTest, SkipsWhatCannotPlayWithAMessage) {
    const SkipCase& c = GetParam();
    state.setCurrentPlaylistAutoplayMode(c.mode);
    list(c.tracks, c.noAudio);
    press(c.start);
    run(c.broken, 6);
    EXPECT_EQ(opened().mid(0, c.expectedOpens.size()), c.expectedOpens);
    EXPECT_EQ(messages.texts(), c.expectedMessages);
    EXPECT_EQ(!engine.playingTrack().isEmpty(), c.playsOn);
}

const QString kA = QStringLiteral("A");
const QString kB = QStringLiteral("B");
const QString kC = QStringLiteral("C");
// The title in the message is the one list() gives the entry.
const QString kSkippedB = QStringLiteral("Skipped \"Take B\": unsupported format");

INSTANTIATE_TEST_SUITE_P(
    Cases,
    AutoplaySkipTest,
    ::testing::Values(SkipCase{"LoopGoesPastABrokenTrack",
                               Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST,
                               {kA, kB, kC},
                               {kB},
                               {},
                               kA,
                               {kA, kB, kC, kA, kB, kC},
                               {kSkippedB, kSkippedB},
                               true},
                      SkipCase{"OnceStopsAfterABrokenLastTrack",
                               Mode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST,
                               {kA, kB},
                               {kB},
                               {},
                               kA,
                               {kA, kB},
                               {kSkippedB}},
                      SkipCase{"ATrackWithoutAudioIsSkipped",
                               Mode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST,
                               {kA, kB, kC},
                               {},
                               {kB},
                               kA,
                               {kA, kC},
                               {QStringLiteral("Skipped \"Take B\": file not found")}},
                      SkipCase{"SingleTrackSkipsNothing",
                               Mode::PLAY_TRACK_THEN_STOP,
                               {kA, kB},
                               {kA},
                               {},
                               kA,
                               {kA},
                               {}},
                      SkipCase{"NothingPlayableStopsAfterOneRound",
                               Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST,
                               {kA, kB, kC},
                               {kA, kB, kC},
                               {},
                               kA,
                               {kA, kB, kC},
                               {QStringLiteral("Skipped \"Take A\": unsupported format"),
                                kSkippedB,
                                QStringLiteral("Nothing in this playlist can be played")}}),
    [](const auto& param) { return std::string(param.param.name); });

// In "Nothing playable", exactly one round is tried.
TEST_F(AutoplayTest, NothingPlayableIsTriedOnce) {
    // There are far more steps than tracks, and here the opens are compared in full, so a second
    // attempt at either track would fail the test.
    state.setCurrentPlaylistAutoplayMode(Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST);
    list({kA, kB});
    press(kA);
    run({kA, kB}, 10);
    EXPECT_EQ(opened(), (QStringList{kA, kB}));
}

// The main screen's own handler, for a row's end: the next id by the mode.
TEST(NextTrackId, FollowsTheModeWithinTheList) {
    // At the end of the list the loop mode gives the first id, while the modes that stop give the
    // row's own id again. An empty result is kept for a missing mode and for an index outside the
    // list: with three ids, -1 and 3.
    const QStringList ids{kA, kB, kC};
    EXPECT_EQ(nextTrackId(2, ids, Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST), kA);
    EXPECT_EQ(nextTrackId(2, ids, Mode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST), kC);
    EXPECT_EQ(nextTrackId(1, ids, Mode::PLAY_TRACK_THEN_STOP), kB);
    EXPECT_EQ(nextTrackId(1, ids, std::nullopt), std::nullopt);
    EXPECT_EQ(nextTrackId(-1, ids, Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST), std::nullopt);
    EXPECT_EQ(nextTrackId(3, ids, Mode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST), std::nullopt);
}

} // namespace
} // namespace tc
