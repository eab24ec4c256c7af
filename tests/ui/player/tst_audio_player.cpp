// The audio player card on the real gstreamer backend, offscreen and without
// an audio server (gstreamer then plays into a silent, real-time sink).
#include "audio_fixtures.h"
#include "core/app/lk_app_state.h"
#include "core/app/tunecrate_controller.h"
#include "core/playback/playback_engine.h"
#include "player/audio_playback.h"
#include "range_http_server.h"

#include <QFile>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <memory>

// Pulls the QML module's plugin into a static build, where "import Tunecrate" would otherwise not
// be found. The macro has to stand outside any namespace.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using tc::LKAppState;
using tc::TunecrateController;
using tc::ui::AudioPlayback;

namespace {

// Any warning from the app's QML (binding loops, undefined properties, type
// errors) fails the test that caused it.
QStringList qmlWarnings;
// Every message since init(), of any level; the end-of-track test searches it for the playback's
// debug lines.
QStringList logLines;
QtMessageHandler previousHandler = nullptr;
// Passes each message on to the handler that was installed before, so the test log still shows it.
void recordMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg &&
        message.contains(QLatin1String("qrc:/Tunecrate")))
        qmlWarnings << message;
    logLines << message;
    previousHandler(type, context, message);
}

// The id serves as object name and as track id, so item("A") finds the card whose id the
// controller holds while it plays. The title "Take A" shows up in the log lines. The default
// length of 3 s is that of the two main tones; the probing tests pass 0 or 1 to have the length
// looked up. The values go into QML string literals unescaped, so they must hold no quotes or
// backslashes.
QByteArray card(const char* id, const QString& url, const QString& local, double stored = 3) {
    // The two extra properties record what the duration callback was given, so a test can read it
    // from C++. All four values go into one arg() call, so a percent sign inside a URL or path is
    // not taken for a place marker.
    return QStringLiteral(R"(
    LoomkitAudioPlayer {
        objectName: "%1"
        width: 420
        trackId: "%1"
        title: "Take %1"
        audioUrl: "%2"
        localFilePath: "%3"
        storedDurationSeconds: %4
        property int lengthReports: 0
        property real lastLength: 0
        onDurationChanged: function (milliseconds) {
            lengthReports += 1
            lastLength = milliseconds
        }
    })")
        .arg(QLatin1String(id), url, local, QString::number(stored))
        .toUtf8();
}

} // namespace

// initTestCase() makes the audio files and the server once for all tests. Each test, and each data
// row, then runs between init() and cleanup(), builds its own scene with show() and drives it by
// mouse or by properties. The state object, the controller and the playback are shared by the
// whole process, so the two functions have to put them back.
class AudioPlayerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed before the folder it serves is removed.
    std::unique_ptr<tc::test::RangeHttpServer> m_server;
    // Owns the scene: pointers from item() and model() are valid only until the next show() or
    // cleanup().
    std::unique_ptr<QQuickView> m_view;

    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    // Needs m_server, which exists once initTestCase() has got that far.
    QString url(const char* name) const { return m_server->urlOf(QLatin1String(name)); }

    // Writes the items into a Column, loads it in a new view and waits until the window is
    // exposed. A null result, which also covers QML that failed to load, makes the caller's
    // QVERIFY fail.
    QQuickItem* show(const QByteArray& items) {
        m_view = std::make_unique<QQuickView>();
        // The app's QML module lies in the resources, so the engine must search there for "import
        // Tunecrate".
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        m_view->setResizeMode(QQuickView::SizeViewToRootObject);
        m_view->setInitialProperties({});
        QByteArray qml = "import QtQuick\nimport Tunecrate\nColumn {\n    width: 420\n";
        qml += items + "\n}\n";
        const QString file = m_dir.filePath(QStringLiteral("view.qml"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return nullptr;
        out.write(qml);
        // Closing flushes the text, which setSource reads back from the disk.
        out.close();
        m_view->setSource(QUrl::fromLocalFile(file));
        m_view->show();
        // Mouse events need a window on screen, so no test goes on before that.
        if (!QTest::qWaitForWindowExposed(m_view.get()))
            return nullptr;
        return m_view->rootObject();
    }
    // Searches the whole tree by object name. The result is null for an unknown name, and the
    // callers use it without a check, so show() must have succeeded first.
    QQuickItem* item(const QString& name) const {
        return m_view->rootObject()->findChild<QQuickItem*>(name);
    }
    QObject* model(const char* cardName) const {
        return item(QLatin1String(cardName))->property("model").value<QObject*>();
    }
    // Sends a real click, so it also covers that the button can be reached. A QVERIFY that fails
    // here marks the test as failed but returns only from this function, and the test itself goes
    // on.
    void press(const char* cardName) {
        QQuickItem* button = item(QLatin1String(cardName))
                                 ->findChild<QQuickItem*>(QStringLiteral("playPauseButton"));
        QVERIFY(button);
        // Cards are stacked in a Column, so the button's own coordinates must be mapped to the
        // scene to hit the right card.
        const QPoint centre =
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centre);
    }
    // Takes the card, while position() takes its model. An object without the property gives false
    // or 0 and no error.
    static bool playing(QObject* card) { return card->property("playing").toBool(); }
    static qint64 position(QObject* model) { return model->property("position").toLongLong(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void playOnTheSecondPausesTheFirst();
    void anAnnouncedTrackWaitsUntilPlaybackWasStarted();
    void theEndIsReportedOnceAndNeverAtPositionZero();
    void theLocalFileWinsOverAReachableUrl();
    void aNewAudioWhilePlayingDoesNotInterruptIt();
    void theSeekBarHoldsWhileDraggedAndSeeksOnceOnRelease();
    void aZeroDurationGivesPercentZero();
    void theTrackShapeKeepsThePlayedPartOnTheLeft();
    void aSourceThatCannotPlayShowsWhy_data();
    void aSourceThatCannotPlayShowsWhy();
    void aPlaceholderLengthIsProbedWithoutPlaying();
    void everyPickableFormatIsProbedBeforePlay_data();
    void everyPickableFormatIsProbedBeforePlay();
};

void AudioPlayerTest::initTestCase() {
    // The style must be chosen before the first Controls type is loaded, so it cannot wait for
    // show().
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Installed before any QML runs, so no warning is missed.
    previousHandler = qInstallMessageHandler(recordMessages);
    // The end of each track is a debug line of the playback's category.
    QLoggingCategory::setFilterRules(QStringLiteral("tunecrate.playback.debug=true"));
    // A skip in initTestCase() skips every test of the class.
    if (!tc::test::haveProgram(QStringLiteral("sox")) ||
        !tc::test::haveProgram(QStringLiteral("ffmpeg")))
        QSKIP("sox and ffmpeg make the test audio; install them (scripts/dev.sh does)");
    QVERIFY(m_dir.isValid());
    // The fixtures return their error text, so comparing with an empty string prints the reason
    // when one fails.
    QCOMPARE(tc::test::makeTone(path("a440.wav"), 440, 3), QString());
    QCOMPARE(tc::test::makeTone(path("b880.wav"), 880, 3), QString());
    QCOMPARE(tc::test::makeTone(path("short.wav"), 440, 0.8), QString());
    QCOMPARE(tc::test::makeEmptyWav(path("empty.wav")), QString());
    // Over a minute long, so that the minutes of the time text are tested as well.
    for (const char* format : {"wav", "mp3", "aac"})
        QCOMPARE(tc::test::makeTone(
                     m_dir.filePath(QStringLiteral("long.") + QLatin1String(format)), 440, 65),
                 QString());
    // No header at all, unlike empty.wav, which is valid audio of zero length; the two lead to
    // different results in the tests.
    QFile zero(path("zero.wav"));
    QVERIFY(zero.open(QIODevice::WriteOnly));
    zero.close();
    QFile text(path("text.mp3"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write(QByteArray("This is not audio.\n").repeated(200));
    text.close();
    QFile noise(path("noise.aac"));
    QVERIFY(noise.open(QIODevice::WriteOnly));
    QByteArray bytes(8192, 0);
    // A fixed formula gives the same bytes on every run. The values stay within 0 to 250, so the
    // byte 0xFF, with which each ADTS frame begins, never occurs.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
    noise.write(bytes);
    noise.close();
    // Serves the same folder, so each file can be reached both as a local path and as a URL.
    m_server = std::make_unique<tc::test::RangeHttpServer>(m_dir.path());
    QVERIFY(m_server->listen());
    // Has to come before the first init(), which uses the controller through get().
    TunecrateController::createAndRegister();
}

void AudioPlayerTest::init() {
    qmlWarnings.clear();
    logLines.clear();
    // The flag is cleared before the track id changes, because a change of id while it is set can
    // start a card.
    LKAppState::instance().setPlaybackStarted(false);
    TunecrateController::get().currentlyPlayingTrackId.set(QString());
}

// Runs after failed tests too.
void AudioPlayerTest::cleanup() {
    // The scene goes before the playback it uses, and the warnings are checked last, so those
    // raised during teardown count for this test as well.
    m_view.reset();
    AudioPlayback::instance().shutDown();
    QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join(QLatin1Char('\n'))));
}

void AudioPlayerTest::playOnTheSecondPausesTheFirst() {
    QVERIFY(show(card("A", url("a440.wav"), path("a440.wav")) +
                 card("B", url("b880.wav"), path("b880.wav"))));
    QObject* a = item(QStringLiteral("A"));
    QObject* b = item(QStringLiteral("B"));
    // Showing cards must not build a pipeline; that waits for the first press.
    QVERIFY(!AudioPlayback::instance().engine().hasPipeline());

    press("A");
    QTRY_VERIFY(playing(a));
    // A position above zero proves that audio really advances, which the playing flag alone does
    // not.
    QTRY_VERIFY(position(model("A")) > 0);
    QCOMPARE(TunecrateController::get().currentlyPlayingTrackId.value(), QStringLiteral("A"));
    QVERIFY(LKAppState::instance().PlaybackStarted());

    press("B");
    QTRY_VERIFY(playing(b));
    // Checked without waiting: once B reports playing, A must already be paused.
    QVERIFY(!playing(a));
    QCOMPARE(TunecrateController::get().currentlyPlayingTrackId.value(), QStringLiteral("B"));
    QTRY_VERIFY(position(model("B")) > 0);
    QVERIFY2(position(model("A")) > 0, "A keeps where it was paused");
    // The last five characters of the state text are the total length.
    QCOMPARE(a->property("playbackStateText").toString().right(5), QStringLiteral("00:03"));
}

void AudioPlayerTest::anAnnouncedTrackWaitsUntilPlaybackWasStarted() {
    QVERIFY(show(card("A", url("a440.wav"), path("a440.wav")) +
                 card("B", url("b880.wav"), path("b880.wav"))));
    QObject* a = item(QStringLiteral("A"));
    QObject* b = item(QStringLiteral("B"));
    press("A");
    QTRY_VERIFY(playing(a));

    // Another playlist was chosen (without a rebuild the cards stay).
    LKAppState::instance().setPlaybackStarted(false);
    // With the started flag cleared, the new id pauses A but must not start B.
    TunecrateController::get().currentlyPlayingTrackId.set(QStringLiteral("B"));
    QTRY_VERIFY(!playing(a));
    // That something does not happen cannot be polled for, so a late start of B gets 400 ms to
    // show itself.
    QTest::qWait(400);
    QVERIFY2(!playing(b), "the announced track waits for the user");
    QCOMPARE(position(model("B")), 0);

    // The flag is set first, so the change of id alone starts A again, without a click.
    LKAppState::instance().setPlaybackStarted(true);
    TunecrateController::get().currentlyPlayingTrackId.set(QStringLiteral("A"));
    QTRY_VERIFY(playing(a));
}

void AudioPlayerTest::theEndIsReportedOnceAndNeverAtPositionZero() {
    QVERIFY(show(card("S", url("short.wav"), path("short.wav")) +
                 card("E", url("empty.wav"), path("empty.wav"))));
    // The signal is declared in QML and has no C++ member to point to, hence the string form.
    QSignalSpy shortEnds(item(QStringLiteral("S")), SIGNAL(audioFinished()));
    QSignalSpy emptyEnds(item(QStringLiteral("E")), SIGNAL(audioFinished()));

    press("E");
    // An empty track does log its end but must not emit audioFinished. Waiting for the log line
    // matters, since a count of 0 would prove nothing before the end was reached.
    QTRY_VERIFY(logLines.contains(QStringLiteral("-----------------AUDIO FINISHED Take E")));
    QTest::qWait(200);
    QCOMPARE(emptyEnds.count(), 0);

    press("S");
    QTRY_COMPARE_WITH_TIMEOUT(shortEnds.count(), 1, 10'000);
    QVERIFY(logLines.contains(QStringLiteral("-----------------AUDIO FINISHED Take S")));
    // Time for a second report, which would be an error.
    QTest::qWait(500);
    QCOMPARE(shortEnds.count(), 1);
    QVERIFY(!playing(item(QStringLiteral("S"))));

    press("S"); // a new play-through starts over and ends again
    QTRY_VERIFY(playing(item(QStringLiteral("S"))));
    QTRY_COMPARE_WITH_TIMEOUT(shortEnds.count(), 2, 10'000);
}

void AudioPlayerTest::theLocalFileWinsOverAReachableUrl() {
    // missing.wav is never made, so N has to fall back to its URL while L has both sources.
    QVERIFY(show(card("L", url("a440.wav"), path("a440.wav")) +
                 card("N", url("b880.wav"), path("missing.wav"))));
    QCOMPARE(model("L")->property("fromLocalFile").toBool(), true);
    QCOMPARE(model("N")->property("fromLocalFile").toBool(), false);

    press("L");
    const qsizetype before = m_server->requestsFor(QStringLiteral("a440.wav"));
    QTRY_VERIFY(position(model("L")) > 0);
    // The position moved without one more request, so the sound came from the disk.
    QCOMPARE(m_server->requestsFor(QStringLiteral("a440.wav")), before);

    const qsizetype streamed = m_server->requestsFor(QStringLiteral("b880.wav"));
    press("N");
    QTRY_VERIFY(position(model("N")) > 0);
    // Only more than before is asked for, since one stream may take several range requests.
    QVERIFY(m_server->requestsFor(QStringLiteral("b880.wav")) > streamed);
}

void AudioPlayerTest::aNewAudioWhilePlayingDoesNotInterruptIt() {
    // The local path leads nowhere, so the card streams and its audioUrl is the source in use.
    QVERIFY(show(card("A", url("a440.wav"), path("missing.wav"))));
    QQuickItem* a = item(QStringLiteral("A"));
    press("A");
    // Playback must be well under way first, or a start from zero could not be told apart.
    QTRY_VERIFY(position(model("A")) > 300);
    const qsizetype before = m_server->requestsFor(QStringLiteral("b880.wav"));
    a->setProperty("audioUrl", url("b880.wav"));
    a->setProperty("title", QStringLiteral("Renamed"));
    QTest::qWait(300);
    QVERIFY(playing(a));
    QVERIFY2(position(model("A")) > 300, "no start over");
    // The new address is not even requested while the old audio plays. The title, by contrast,
    // changes at once.
    QCOMPARE(m_server->requestsFor(QStringLiteral("b880.wav")), before);
    QCOMPARE(a->findChild<QQuickItem*>(QStringLiteral("playerTitle"))->property("text").toString(),
             QStringLiteral("Renamed"));
}

void AudioPlayerTest::theSeekBarHoldsWhileDraggedAndSeeksOnceOnRelease() {
    QVERIFY(show(R"(
    PositionSeekWidget {
        objectName: "bar"
        width: 424
        currentPosition: 1000
        duration: 4000
        property int seeks: 0
        property real lastSeek: -1
        seekTo: function (ms) { seeks += 1; lastSeek = ms }
    })"));
    QQuickItem* bar = item(QStringLiteral("bar"));
    QObject* slider = bar->property("slider").value<QObject*>();
    QCOMPARE(slider->property("value").toDouble(), 1000.0);

    // The track runs from x = 12 to 412: 100 px per second.
    const int y = 12;
    // x = 212 is 200 px into the track, thus 2000 ms; the moves go to 2500 and 3000 ms.
    QTest::mousePress(m_view.get(), Qt::LeftButton, {}, QPoint(212, y));
    QTest::mouseMove(m_view.get(), QPoint(262, y));
    QTest::mouseMove(m_view.get(), QPoint(312, y));
    QVERIFY(bar->property("isUserDragging").toBool());
    QCOMPARE(bar->property("visibleValue").toDouble(), 3000.0);

    bar->setProperty("currentPosition", 1100.0); // playback goes on meanwhile
    bar->setProperty("currentPosition", 1200.0);
    // The shown value follows the pointer, not the position that playback reports, and no seek has
    // been sent yet.
    QCOMPARE(bar->property("visibleValue").toDouble(), 3000.0);
    QCOMPARE(slider->property("value").toDouble(), 3000.0);
    QCOMPARE(bar->property("seeks").toInt(), 0);

    QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, QPoint(312, y));
    QCOMPARE(bar->property("seeks").toInt(), 1);
    QCOMPARE(bar->property("lastSeek").toDouble(), 3000.0);
    // The position still says 1200, but the handle must not jump back to it after the release.
    QCOMPARE(slider->property("value").toDouble(), 3000.0);

    // The next position report takes over again, and a change that comes from playback must not
    // count as a seek.
    bar->setProperty("currentPosition", 3100.0);
    QCOMPARE(slider->property("value").toDouble(), 3100.0);
    QCOMPARE(bar->property("seeks").toInt(), 1);
}

void AudioPlayerTest::aZeroDurationGivesPercentZero() {
    // Three edges: a division by a duration of 0, a negative duration, which hides the widget, and
    // a position past the end, which is held at the duration of 4000.
    QVERIFY(show(R"(
    PositionSeekWidget { objectName: "zero"; width: 424; currentPosition: 500; duration: 0 }
    PositionSeekWidget { objectName: "negative"; width: 424; currentPosition: 0; duration: -1 }
    PositionSeekWidget { objectName: "past"; width: 424; currentPosition: 5000; duration: 4000 })"));
    QQuickItem* zero = item(QStringLiteral("zero"));
    QCOMPARE(zero->property("percent").toDouble(), 0.0);
    QObject* slider = zero->property("slider").value<QObject*>();
    QCOMPARE(slider->property("to").toDouble(), 0.0);
    QCOMPARE(slider->property("value").toDouble(), 0.0);
    QVERIFY(!item(QStringLiteral("negative"))->isVisible());
    QCOMPARE(item(QStringLiteral("past"))->property("sliderValue").toDouble(), 4000.0);
}

void AudioPlayerTest::theTrackShapeKeepsThePlayedPartOnTheLeft() {
    QVERIFY(show(R"(
    LoomkitRoundedRectSliderTrackShape {
        objectName: "shape"; width: 424; height: 24; thumbCenterX: 112
        activeTrackColor: "#6D5FED"; inactiveTrackColor: "#E0E3E7"
    }
    LoomkitRoundedRectSliderTrackShape { objectName: "flat"; width: 424; height: 24; trackHeight: 0 })"));
    QQuickItem* shape = item(QStringLiteral("shape"));
    QQuickItem* played = shape->findChild<QQuickItem*>(QStringLiteral("playedPart"));
    QQuickItem* unplayed = shape->findChild<QQuickItem*>(QStringLiteral("unplayedPart"));
    // The track is inset by 12 px on each side, and a height of 6 centred in 24 gives y = 9. With
    // the thumb centre at 112 the played part is 100 px wide.
    QCOMPARE(QRectF(played->x(), played->y(), played->width(), played->height()),
             QRectF(12, 9, 100, 6));
    // Starts at 110, 2 px under the played part, and ends at 412. The overlap equals the corner
    // radius, so the rounded ends leave no gap.
    QCOMPARE(QRectF(unplayed->x(), unplayed->y(), unplayed->width(), unplayed->height()),
             QRectF(110, 9, 302, 6));
    QCOMPARE(played->property("radius").toDouble(), 2.0);
    QCOMPARE(unplayed->property("radius").toDouble(), 2.0);
    QCOMPARE(played->property("color").value<QColor>(), QColor(0x6D, 0x5F, 0xED));
    QCOMPARE(unplayed->property("color").value<QColor>(), QColor(0xE0, 0xE3, 0xE7));
    // Siblings with equal z are painted in child order, the later ones on top.
    QVERIFY2(shape->childItems().indexOf(played) > shape->childItems().indexOf(unplayed),
             "the played part is painted over the unplayed one");
    QVERIFY(!item(QStringLiteral("flat"))->isVisible());
}

void AudioPlayerTest::aSourceThatCannotPlayShowsWhy_data() {
    QTest::addColumn<QString>("audioUrl");
    QTest::addColumn<QString>("expected");
    // Each row gives the source and the exact text that the card must show for it.
    QTest::addRow("text named .mp3")
        << QStringLiteral("file://") + path("text.mp3") << QStringLiteral("Unsupported format");
    QTest::addRow("noise named .aac")
        << QStringLiteral("file://") + path("noise.aac") << QStringLiteral("Unsupported format");
    QTest::addRow("a file of 0 bytes")
        << QStringLiteral("file://") + path("zero.wav") << QStringLiteral("Empty file");
    QTest::addRow("no such file") << QStringLiteral("file://") + path("nowhere.wav")
                                  << QStringLiteral("File not found");
    // The "%1" only marks the row; the test replaces the whole address with one on the running
    // server.
    QTest::addRow("not on the server")
        << QStringLiteral("http://127.0.0.1:%1/nowhere.wav") << QStringLiteral("File not found");
}

void AudioPlayerTest::aSourceThatCannotPlayShowsWhy() {
    QFETCH(QString, audioUrl);
    QFETCH(QString, expected);
    if (audioUrl.contains(QLatin1String("%1")))
        audioUrl = m_server->urlOf(QStringLiteral("nowhere.wav"));
    // Without a local path, audioUrl is the only source.
    QVERIFY(show(card("X", audioUrl, QString())));
    QQuickItem* x = item(QStringLiteral("X"));
    QSignalSpy ends(x, SIGNAL(audioFinished()));
    press("X");
    QTRY_COMPARE_WITH_TIMEOUT(x->property("errorText").toString(), expected, 10'000);
    QVERIFY(!playing(x));
    // The error takes the place of the time text on the card, so the user sees it too.
    QCOMPARE(
        x->findChild<QQuickItem*>(QStringLiteral("playbackStateText"))->property("text").toString(),
        expected);
    // A source that failed must not be reported as finished, not even late.
    QTest::qWait(300);
    QCOMPARE(ends.count(), 0);
}

void AudioPlayerTest::aPlaceholderLengthIsProbedWithoutPlaying() {
    // P is probed from its local file, Q over HTTP because its file is missing, and K has a stored
    // length of 95 s that must be trusted. K's local file lasts 3 s, so a probe of it would show
    // as 00:03 instead of 01:35.
    QVERIFY(show(card("P", url("b880.wav"), path("a440.wav"), 0) +
                 card("Q", url("b880.wav"), path("missing.wav"), 1) +
                 card("K", url("b880.wav"), path("a440.wav"), 95)));
    QQuickItem* p = item(QStringLiteral("P"));
    QQuickItem* q = item(QStringLiteral("Q"));
    QTRY_VERIFY_WITH_TIMEOUT(p->property("lengthReports").toInt() == 1 &&
                                 q->property("lengthReports").toInt() == 1,
                             10'000);
    QCOMPARE(p->property("lastLength").toDouble(), 3000.0);
    QCOMPARE(q->property("lastLength").toDouble(), 3000.0);
    QCOMPARE(item(QStringLiteral("P"))->property("playbackStateText").toString(),
             QStringLiteral("00:00/00:03"));
    QCOMPARE(item(QStringLiteral("K"))->property("playbackStateText").toString(),
             QStringLiteral("00:00/01:35"));
    QCOMPARE(item(QStringLiteral("K"))->property("lengthReports").toInt(), 0);
    QVERIFY2(!AudioPlayback::instance().engine().hasPipeline(), "probing plays nothing");
    QVERIFY(!playing(item(QStringLiteral("P"))));
}

void AudioPlayerTest::everyPickableFormatIsProbedBeforePlay_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("streamed");
    // Six rows: each of the three formats once from the disk and once over HTTP.
    for (const char* format : {"wav", "mp3", "aac"}) {
        const QString file = QStringLiteral("long.") + QLatin1String(format);
        QTest::addRow("%s from the disk", format) << file << false;
        QTest::addRow("%s streamed", format) << file << true;
    }
}

// The picker offers mp3, wav and aac; each shows its length before it plays.
void AudioPlayerTest::everyPickableFormatIsProbedBeforePlay() {
    QFETCH(QString, file);
    QFETCH(bool, streamed);
    const QString local = m_dir.filePath(file);
    const QString source = streamed ? m_server->urlOf(file) : QUrl::fromLocalFile(local).toString();
    // The stored length of 1 s makes the card look up the real one, and the empty local path
    // leaves `source` as the only way to the audio.
    QVERIFY(show(card("P", source, QString(), 1)));
    QQuickItem* p = item(QStringLiteral("P"));
    // More than one report is accepted here, and the last one is checked.
    QTRY_VERIFY_WITH_TIMEOUT(p->property("lengthReports").toInt() >= 1, 10'000);
    // mp3 and aac are coded in whole frames, and an ADTS stream does not state its total length,
    // so 300 ms of difference are allowed.
    QVERIFY2(std::abs(p->property("lastLength").toDouble() - 65'000) < 300,
             qPrintable(QString::number(p->property("lastLength").toDouble())));
    QCOMPARE(p->property("playbackStateText").toString(), QStringLiteral("00:00/01:05"));
    QVERIFY(!AudioPlayback::instance().engine().hasPipeline());
}

// The class with Q_OBJECT stands in a .cpp file, so its moc output has to be included below;
// without it the test does not link.
QTEST_MAIN(AudioPlayerTest)
#include "tst_audio_player.moc"
