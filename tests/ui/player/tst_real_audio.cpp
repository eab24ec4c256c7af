// Proof that sound comes out: the app's player cards play into a private
// PulseAudio server's null sink, whose monitor is recorded; the recording is
// checked for the expected tones (Goertzel), their order and their lengths.
// The test starts and stops the server itself and is skipped, saying why,
// only when PulseAudio cannot start at all.
#include "audio_fixtures.h"
#include "core/app/lk_app_state.h"
#include "core/app/tunecrate_controller.h"
#include "core/util/tracks/next_track_index.h"
#include "monitor_recorder.h"
#include "player/audio_playback.h"
#include "pulse_audio_server.h"
#include "range_http_server.h"
#include "tone_analysis.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <memory>
#include <optional>

// Pulls the statically linked Tunecrate plugin into this executable, so that the "import
// Tunecrate" in the view written by show() finds its types.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using tc::LKAppState;
using tc::PlaylistAutoplayMode;
using tc::TunecrateController;
using tc::test::ToneSegment;
using tc::ui::AudioPlayback;

namespace {

// Filled by recordWarnings(), emptied by init() before each test row and required to be empty by
// cleanup(), so a row answers only for its own warnings.
QStringList qmlWarnings;
QtMessageHandler previousHandler = nullptr;
void recordWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Keeps only messages that name the module's own QML under qrc:/Tunecrate. Every message, kept
    // or not, still goes on to the handler that was installed before.
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String("qrc:/Tunecrate")))
        qmlWarnings << message;
    previousHandler(type, context, message);
}

// The main screen's end-of-track handler, reduced to what it does: the next
// track by the autoplay mode becomes the one that should play.
class EndOfTrack : public QObject {
    Q_OBJECT

public:
    // The cards call this from QML through the endOfTrack context property. With two ids, index 0
    // and a mode that moves on, next is 1 and the second id becomes the playing one.
    Q_INVOKABLE void onAudioFinished(int index, const QStringList& trackIds) {
        const int next = tc::getNextTrackIndex(index,
                                               static_cast<int>(trackIds.size()),
                                               LKAppState::instance().CurrentPlaylistAutoplayMode());
        // An index outside the list means nothing follows, and the current track id is then left
        // as it is.
        if (next >= 0 && next < trackIds.size())
            TunecrateController::get().currentlyPlayingTrackId.set(trackIds.at(next));
    }
};

QByteArray playlistCard(const QString& id, int index, const QString& file, const QStringList& ids) {
    // The ids are joined with quote, comma, quote, and the template adds the outer quotes, so T440
    // and T880 become ["T440", "T880"]. The multi-argument arg() replaces all the places in one
    // pass, so a percent sign in a path is not taken for another place.
    return QStringLiteral(R"(
    LoomkitAudioPlayer {
        objectName: "%1"; width: 420; trackId: "%1"; title: "Take %1"
        audioUrl: "%3"; storedDurationSeconds: 3
        onAudioFinished: endOfTrack.onAudioFinished(%2, ["%4"])
    })")
        .arg(id, QString::number(index), file, ids.join(QStringLiteral("\", \"")))
        .toUtf8();
}

} // namespace

// Each test builds its cards with show(), starts record() before press() so that the first sound
// is captured, waits, and reads the tones with stopRecording(). The audio files and the HTTP
// server are made once in initTestCase() and shared; the view and the recorder belong to one row
// and are dropped in cleanup().
class RealAudioTest : public QObject {
    Q_OBJECT

public:
    explicit RealAudioTest(QString skipReason) : m_skipReason(std::move(skipReason)) {}

private:
    // Empty means the audio server is up; any text makes initTestCase() skip the whole run with
    // that text as the reason.
    QString m_skipReason;
    // Holds the generated audio and view.qml, and is also the folder the HTTP server serves, so
    // one file name works for both fileUrl() and urlOf().
    QTemporaryDir m_dir;
    std::unique_ptr<tc::test::RangeHttpServer> m_server;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<tc::test::MonitorRecorder> m_recorder;
    EndOfTrack m_endOfTrack;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString fileUrl(const QString& name) const { return QUrl::fromLocalFile(path(name)).toString(); }

    // Returns false if the file cannot be written, the window is not exposed or the QML gives no
    // root object. card() uses the root object unchecked, so call it only after this has
    // succeeded.
    bool show(const QByteArray& items) {
        m_view = std::make_unique<QQuickView>();
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        // Must be set before setSource(), as the import path must, because the cards' handlers
        // refer to endOfTrack by name.
        m_view->rootContext()->setContextProperty(QStringLiteral("endOfTrack"), &m_endOfTrack);
        const QString file = path(QStringLiteral("view.qml"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        out.write("import QtQuick\nimport Tunecrate\nColumn {\n    width: 420\n" + items + "\n}\n");
        out.close();
        m_view->setSource(QUrl::fromLocalFile(file));
        m_view->show();
        return QTest::qWaitForWindowExposed(m_view.get()) && m_view->rootObject();
    }
    QQuickItem* card(const QString& name) const {
        return m_view->rootObject()->findChild<QQuickItem*>(name);
    }
    static void press(QQuickItem* card) { QMetaObject::invokeMethod(card, "playOrPause"); }
    // In milliseconds, the unit seekTo also takes: the seek test passes 2000 to reach the point 2
    // s into the file.
    static qint64 position(QQuickItem* card) {
        return card->property("model").value<QObject*>()->property("position").toLongLong();
    }
    bool record() {
        m_recorder = std::make_unique<tc::test::MonitorRecorder>(
            tc::test::PulseAudioServer::monitorSource());
        return m_recorder->start();
    }
    // Needs an earlier record(). The recorder is stopped before its samples are read, and 440 and
    // 880 Hz are the only pitches looked for.
    std::vector<ToneSegment> stopRecording() {
        m_recorder->stop();
        return tc::test::tonesOnly(tc::test::toneSegments(
            m_recorder->samples(), tc::test::MonitorRecorder::kRate, {440, 880}));
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tonesPlayAtTheirPitchAndLength_data();
    void tonesPlayAtTheirPitchAndLength();
    void autoplayModesPlayTheExpectedSequence_data();
    void autoplayModesPlayTheExpectedSequence();
    void aSeekToTheMiddleIsHeard_data();
    void aSeekToTheMiddleIsHeard();
};

void RealAudioTest::initTestCase() {
    // A skip in initTestCase() skips every test in the class, so none of them needs its own check.
    if (!m_skipReason.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No audio server: ") + m_skipReason));
    if (!tc::test::haveProgram(QStringLiteral("sox")) ||
        !tc::test::haveProgram(QStringLiteral("ffmpeg")))
        QSKIP("sox and ffmpeg make the test audio; install them (scripts/dev.sh does)");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    previousHandler = qInstallMessageHandler(recordWarnings);
    QVERIFY(m_dir.isValid());
    // makeTone() returns an empty string on success, so comparing with QString() prints its error
    // text when it fails.
    for (const char* format : {"wav", "mp3", "aac"}) {
        const QString name = QStringLiteral("t440.") + QLatin1String(format);
        QCOMPARE(tc::test::makeTone(path(name), 440, 3), QString());
    }
    QCOMPARE(tc::test::makeTone(path(QStringLiteral("p440.wav")), 440, 1.5), QString());
    QCOMPARE(tc::test::makeTone(path(QStringLiteral("p880.wav")), 880, 1.5), QString());
    // 2 s of 440 Hz, then 2 s of 880 Hz: a seek to the middle skips the 440.
    QCOMPARE(tc::test::makeTone(path(QStringLiteral("h440.wav")), 440, 2), QString());
    QCOMPARE(tc::test::makeTone(path(QStringLiteral("h880.wav")), 880, 2), QString());
    // sox joins its inputs in order into the last file named, which gives 4 s with the change of
    // pitch at exactly 2000 ms.
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {path(QStringLiteral("h440.wav")), path(QStringLiteral("h880.wav")),
               path(QStringLiteral("split.wav"))});
    QVERIFY(sox.waitForFinished(30'000) && sox.exitCode() == 0);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-i"), path(QStringLiteral("split.wav")), QStringLiteral("-b:a"),
                  QStringLiteral("192k"), path(QStringLiteral("split.mp3"))});
    QVERIFY(ffmpeg.waitForFinished(30'000) && ffmpeg.exitCode() == 0);
    m_server = std::make_unique<tc::test::RangeHttpServer>(m_dir.path());
    QVERIFY(m_server->listen());
    // Has to happen before the first init(), which already calls TunecrateController::get().
    TunecrateController::createAndRegister();
}

// The app state and the controller are shared by all rows, so a track left playing by one row
// would otherwise carry over into the next.
void RealAudioTest::init() {
    qmlWarnings.clear();
    LKAppState::instance().setPlaybackStarted(false);
    TunecrateController::get().currentlyPlayingTrackId.set(QString());
}

void RealAudioTest::cleanup() {
    m_recorder.reset();
    m_view.reset();
    AudioPlayback::instance().shutDown();
    // Checked last, so that warnings raised while the view and the playback are torn down count
    // too.
    QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
}

void RealAudioTest::tonesPlayAtTheirPitchAndLength_data() {
    QTest::addColumn<QString>("file");
    QTest::addRow("wav") << QStringLiteral("t440.wav");
    QTest::addRow("mp3") << QStringLiteral("t440.mp3");
    QTest::addRow("aac") << QStringLiteral("t440.aac");
}

void RealAudioTest::tonesPlayAtTheirPitchAndLength() {
    QFETCH(QString, file);
    QVERIFY(show(playlistCard(QStringLiteral("T"), 0, fileUrl(file), {QStringLiteral("T")})));
    // The string form of the signal is needed because QQuickItem, the type card() returns, has no
    // audioFinished member to point to.
    QSignalSpy ended(card(QStringLiteral("T")), SIGNAL(audioFinished()));
    QVERIFY(record());
    press(card(QStringLiteral("T")));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15'000);
    // Records a little beyond the signal, so that sound still on its way to the monitor is not cut
    // off.
    QTest::qWait(300);
    const auto tones = stopRecording();
    QVERIFY2(tones.size() == 1, qPrintable(tc::test::describe(tones)));
    QCOMPARE(tones.front().hertz, 440);
    // Accepts 2850 to 3150 ms for the 3 s file.
    QVERIFY2(std::abs(tones.front().lengthMs - 3000) <= 150, qPrintable(tc::test::describe(tones)));
}

void RealAudioTest::autoplayModesPlayTheExpectedSequence_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<int>("listenMs");
    // The track lasts 1.5 s, so 2.5 s of the window remain in which an unwanted second track would
    // be heard.
    QTest::addRow("play track then stop")
        << int(PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP) << 2 << QList<int>{440} << 4000;
    QTest::addRow("next track, stop at the end")
        << int(PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST) << 2
        << QList<int>{440, 880} << 5000;
    // Two whole tracks take 3 s, so the 4 s window ends about 1 s into the third, which shows that
    // the list started over.
    QTest::addRow("loop playlist")
        << int(PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST) << 2
        << QList<int>{440, 880, 440} << 4000;
    // A single 1.5 s tone is expected here: a repeat inside the window would show up as a second
    // segment or as one that is too long.
    QTest::addRow("loop a one-track playlist")
        << int(PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST) << 1
        << QList<int>{440} << 4000;
}

void RealAudioTest::autoplayModesPlayTheExpectedSequence() {
    QFETCH(int, mode);
    QFETCH(int, tracks);
    QFETCH(QList<int>, expected);
    QFETCH(int, listenMs);
    // Set before playback because EndOfTrack reads the mode only when a track ends; init() does
    // not reset it, so each row sets its own.
    LKAppState::instance().setCurrentPlaylistAutoplayMode(static_cast<PlaylistAutoplayMode>(mode));
    QStringList ids{QStringLiteral("T440"), QStringLiteral("T880")};
    ids = ids.mid(0, tracks);
    QByteArray cards = playlistCard(ids[0], 0, fileUrl(QStringLiteral("p440.wav")), ids);
    if (tracks > 1)
        cards += playlistCard(ids[1], 1, fileUrl(QStringLiteral("p880.wav")), ids);
    QVERIFY(show(cards));
    QVERIFY(record());
    // Only the first card is pressed. Any later track has to start through onAudioFinished() and
    // the controller's current track id.
    press(card(QStringLiteral("T440")));
    QTest::qWait(listenMs);
    const auto tones = stopRecording();
    QList<int> heard;
    for (const ToneSegment& tone : tones)
        heard << tone.hertz;
    // Comes before the length checks, because it also proves that tones has as many entries as
    // expected, which the indexing below relies on.
    QVERIFY2(heard == expected, qPrintable(tc::test::describe(tones)));
    // Whole tracks, except for the one the listening window cut off.
    const size_t whole = expected.size() == 3 ? 2 : tones.size();
    // Lengths from 1350 to 1650 ms pass. With three expected tones only the first two are
    // measured.
    for (size_t i = 0; i < whole; ++i)
        QVERIFY2(std::abs(tones[i].lengthMs - 1500) <= 150, qPrintable(tc::test::describe(tones)));
}

void RealAudioTest::aSeekToTheMiddleIsHeard_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("streamed");
    QTest::addRow("local wav") << QStringLiteral("split.wav") << false;
    QTest::addRow("streamed wav") << QStringLiteral("split.wav") << true;
    QTest::addRow("streamed mp3") << QStringLiteral("split.mp3") << true;
}

void RealAudioTest::aSeekToTheMiddleIsHeard() {
    QFETCH(QString, file);
    QFETCH(bool, streamed);
    const QString url = streamed ? m_server->urlOf(file) : fileUrl(file);
    QVERIFY(show(playlistCard(QStringLiteral("S"), 0, url, {QStringLiteral("S")})));
    QQuickItem* s = card(QStringLiteral("S"));
    QSignalSpy ended(s, SIGNAL(audioFinished()));
    QVERIFY(record());
    press(s);
    // Lets some of the 440 Hz half play first, so that the recording holds a tone from before the
    // seek.
    QTRY_VERIFY_WITH_TIMEOUT(position(s) >= 300, 10'000);
    // The argument is wrapped in a QVariant because untyped parameters of QML functions have that
    // type, and the call would not match with a plain int.
    QMetaObject::invokeMethod(s, "seekTo", Q_ARG(QVariant, 2000));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15'000);
    QTest::qWait(300);
    const auto tones = stopRecording();
    // A little of the 440 Hz half: the seek cut it short.
    QVERIFY2(!tones.empty(), qPrintable(tc::test::describe(tones)));
    QCOMPARE(tones[0].hertz, 440);
    // Without the seek this tone would last the full 2000 ms.
    QVERIFY2(tones[0].lengthMs < 1500, qPrintable(tc::test::describe(tones)));
    // Then the 880 Hz half whole: what follows a seek is heard, at its place.
    QVERIFY2(tones.size() == 2, qPrintable(tc::test::describe(tones)));
    QCOMPARE(tones[1].hertz, 880);
    QVERIFY2(std::abs(tones[1].lengthMs - 2000) <= 150, qPrintable(tc::test::describe(tones)));
    // For a local file no request reaches the server, so the count is checked only for streamed
    // rows.
    if (streamed)
        QVERIFY2(m_server->rangeRequestsFor(file) > 0, "the seek asked the server for a range");
}

// Written by hand instead of using a QTest macro, because the audio server must be running before
// the tests and stop after them.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Set before the application object and any playback exist, since Qt Multimedia reads it when
    // it loads its backend. Unlike the platform above, it replaces a value already set.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QGuiApplication app(argc, argv);
    tc::test::PulseAudioServer pulse;
    QString why;
    const bool up = pulse.start(&why);
    int result = 0;
    {
        // The inner block destroys the test, with any view or recorder it still holds, before
        // playback shuts down and the server stops.
        RealAudioTest test(up ? QString() : why);
        result = QTest::qExec(&test, argc, argv);
    }
    AudioPlayback::instance().shutDown();
    pulse.stop();
    return result;
}

#include "tst_real_audio.moc"
