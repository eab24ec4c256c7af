// Photographs practising in a real window (run it on a virtual X display:
// scripts/on-virtual-display.sh), in the light and the dark theme:
//
//   practice-<theme>.png          a take looping between its two markers
//                                 (the loop drawn over its waveform), one at
//                                 0.75x (the badge after its time) and the
//                                 loudness on the third's title tooltip
//   practice-menu-<theme>.png     the row's menu with its speed entry
//   practice-drawer-<theme>.png   the settings drawer, "Match loudness" on
//   practice-keys-<theme>.png     the list of keys ("?")
//
// Sound goes to a private PulseAudio null sink where one can start. Pictures
// go to the folder given as the first argument; the checks catch a loop
// drawn outside its strip, a missing badge, tooltip or switch.

#include "app_driver.h"
#include "audio_fixtures.h"
#include "core/app/lk_app_state.h"
#include "item_tree.h"
#include "library_seed.h"
#include "player/audio_playback.h"
#include "pulse_audio_server.h"
#include "screen_shots.h"
#include "theme/loomkit_theme.h"
#include "waveform/waveform_service.h"
#include "waveform/waveform_view.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

// Signs up in the app, seeds one playlist with three generated takes and gives each take its own
// practice state: the first loops, the second is slowed, the third shows its loudness. main() sets
// that state up once, and photograph() then runs over it once per theme, so each run has to close
// whatever it opened. Failed checks do not stop a run; they add to the shared tally, which decides
// the exit status. A setup step that fails ends the program at once.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;
using tc::Value;
using tc::ui::LoomkitTheme;
using namespace screen_shots;

namespace {

// Item names such as "trackWaveform" occur in several rows, so the search starts at the row of the
// given take instead of at the window. The result may be null, and callers test it before use.
QQuickItem* inRow(AppDriver& app, const QString& id, const QString& name) {
    return findItem(app.find(QStringLiteral("trackRow_") + id), name);
}

// The player is not an item on screen: it is the object held in the "model" property of the row's
// card. Null when the card is not found.
QObject* playerOf(AppDriver& app, const QString& id) {
    QQuickItem* card = inRow(app, id, QStringLiteral("audioPlayer_") + id);
    return card ? card->property("model").value<QObject*>() : nullptr;
}

// A null item gives an empty rectangle, so a missing waveform strip ends as a failed check in
// photograph() and not as a crash.
QRectF sceneRect(QQuickItem* item) {
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

tc::ValueMap markerData(double seconds, const QString& note) {
    // The time is stored twice, rounded to whole seconds and exact: 12.5 would be written as 13
    // and 12.5.
    return {{QStringLiteral("timeline_location_in_seconds"),
             Value(static_cast<qint64>(std::llround(seconds)))},
            {QStringLiteral("timeline_location_in_seconds_as_double"), Value(seconds)},
            {QStringLiteral("note_as_markdown"), Value(note)},
            {QStringLiteral("is_deleted"), Value(false)},
            {QStringLiteral("owner_ref"), Value(me())},
            {QStringLiteral("created_by"), Value(me())},
            {QStringLiteral("updated_by"), Value(me())},
            {QStringLiteral("updated_at"), Value(tc::Timestamp::now())}};
}

// Leaves the pointer resting on the title, so the tooltip stays up for the caller's picture. With
// no title it returns silently, and the caller's check of the tooltip text reports the failure.
void hoverTitle(AppDriver& app, const QString& id) {
    QQuickItem* title = inRow(app, id, QStringLiteral("playerTitle"));
    if (!title)
        return;
    const QPoint at = title->mapToScene(QPointF(30, title->height() / 2)).toPoint();
    // Starting 30 pixels above makes the second move a real entry into the title, even if the
    // pointer was already resting there.
    QTest::mouseMove(app.window(), at - QPoint(0, 30));
    QTest::mouseMove(app.window(), at);
    QTest::qWait(900);
}

// Expects the state main() has prepared: a loop on t1, speed 0.75 on t2, loudness measured for t3
// and matching switched on. The steps depend on their order, since each popup must be gone before
// the next picture is taken.
void photograph(AppDriver& app, LoomkitTheme::ThemeMode mode, const QString& theme) {
    LoomkitTheme::instance().setThemeMode(mode);
    std::printf("%s theme\n", qPrintable(theme));

    // The loop over the first take's waveform, the badge of the second, the
    // loudness of the third.
    QQuickItem* region = inRow(app, QStringLiteral("t1"), QStringLiteral("loopRegion"));
    QQuickItem* strip = inRow(app, QStringLiteral("t1"), QStringLiteral("trackWaveform"));
    // The strip is widened by one pixel on each side, so fractional coordinates at its edges do
    // not fail the check.
    check(region && region->isVisible() &&
              sceneRect(strip).adjusted(-1, -1, 1, 1).contains(sceneRect(region)),
          QStringLiteral("the loop is drawn inside the first take's waveform"));
    QQuickItem* badge = inRow(app, QStringLiteral("t2"), QStringLiteral("speedBadgeText"));
    // The text ends in the multiplication sign U+00D7; a plain letter x would not match.
    check(badge && badge->isVisible() &&
              badge->property("text").toString() == QStringLiteral("0.75\u00D7"),
          QStringLiteral("the second take shows its speed, 0.75x"));
    hoverTitle(app, QStringLiteral("t3"));
    QQuickItem* tip = app.find(QStringLiteral("playerInfoTipText"));
    // The pattern wants the minus sign U+2212, not a hyphen, and exactly one decimal. A text like
    // "14.0 LUFS" without the sign fails, and so does an empty one.
    check(tip && QRegularExpression(QStringLiteral("^\u2212\\d+\\.\\d LUFS$"))
                     .match(tip->property("text").toString())
                     .hasMatch(),
          QStringLiteral("the third take's title tooltip gives its loudness"));
    // While the first take plays, two grabs in a row may never be alike. shoot() then gives up
    // after 40 rounds of 150 ms, about 6 s, and saves the last grab.
    shoot(app, QStringLiteral("practice-") + theme);
    // Takes the pointer off the title, so that hovering does not keep the tooltip open over the
    // menu.
    QTest::mouseMove(app.window(), QPoint(150, 700));

    // The row's menu, from its "more" button.
    app.click(inRow(app, QStringLiteral("t2"), QStringLiteral("trackMenuButton")));
    check(app.waitForVisible(QStringLiteral("speedMenuItem")),
          QStringLiteral("the row's menu opens with its speed entry"));
    QTest::qWait(400);
    QQuickItem* value = app.find(QStringLiteral("speedMenuValue"));
    check(value && value->property("text").toString() == QStringLiteral("0.75\u00D7"),
          QStringLiteral("the menu shows the take's speed"));
    shoot(app, QStringLiteral("practice-menu-") + theme);
    QTest::keyClick(app.window(), Qt::Key_Escape);
    // Waits until the menu item no longer exists, because a menu still closing could show up in
    // the drawer's picture.
    check(QTest::qWaitFor([&] { return !app.find(QStringLiteral("trackRowMenu")); }, 2000),
          QStringLiteral("Escape closes the menu"));

    // The drawer, "Match loudness" on.
    app.openDrawer();
    QQuickItem* toggle = app.find(QStringLiteral("matchLoudnessSwitch"));
    // The switch is only read here; main() turned the setting on through AudioPlayback, so this
    // also shows that the drawer follows it.
    check(toggle && toggle->property("checked").toBool(),
          QStringLiteral("the drawer shows \"Match loudness\" on"));
    QTest::qWait(400);
    shoot(app, QStringLiteral("practice-drawer-") + theme);
    app.click(QStringLiteral("closeDrawerButton"));
    check(QTest::qWaitFor([&] { return !app.find(QStringLiteral("matchLoudnessSwitch")); }, 3000),
          QStringLiteral("the drawer closes"));

    // The keys.
    QTest::mouseClick(app.window(), Qt::LeftButton, {}, QPoint(150, 700));
    // The question mark is sent with Shift held, as a keyboard with "?" on a shifted key reports
    // it.
    QTest::keyClick(app.window(), Qt::Key_Question, Qt::ShiftModifier);
    check(app.waitForVisible(QStringLiteral("shortcutsTitle")), QStringLiteral("? lists the keys"));
    QTest::qWait(400);
    shoot(app, QStringLiteral("practice-keys-") + theme);
    QTest::keyClick(app.window(), Qt::Key_Escape);
    check(QTest::qWaitFor([&] { return !app.find(QStringLiteral("shortcutsTitle")); }, 2000),
          QStringLiteral("Escape closes the list of keys"));
}

} // namespace

// Exit status: 2 without a folder argument, 1 when the setup or a check fails, 0 otherwise.
int main(int argc, char* argv[]) {
    // Declared first and so destroyed last: the sound server outlives the application and the
    // players that use it.
    tc::test::PulseAudioServer pulse;
    QString problem;
    const bool sound = pulse.start(&problem);
    QGuiApplication application(argc, argv);
    // The style has to be chosen before any QML that imports Qt Quick Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    if (!sound)
        std::printf("no audio server (%s): the looping take is not heard\n", qPrintable(problem));

    // The folder is deleted with this object. It is declared before the app because the takes are
    // played from it by file URL.
    QTemporaryDir files;
    const QString a = files.filePath(QStringLiteral("a.wav"));
    const QString b = files.filePath(QStringLiteral("b.wav"));
    const QString c = files.filePath(QStringLiteral("c.wav"));
    // Returns an error text, empty on success. The effects are the same for all takes, which
    // differ in chord and length only.
    const auto music = [](const QString& path, double seconds, const QStringList& chord) {
        return tc::test::makeSynth(path,
                                   seconds,
                                   chord,
                                   {QStringLiteral("tremolo"),
                                    QStringLiteral("0.35"),
                                    QStringLiteral("80"),
                                    QStringLiteral("gain"),
                                    QStringLiteral("-14")});
    };
    // The three error texts are joined, so one test below covers all the files.
    const QString made = music(a,
                               24,
                               {QStringLiteral("sine"),
                                QStringLiteral("220"),
                                QStringLiteral("square"),
                                QStringLiteral("110")}) +
                         music(b,
                               18,
                               {QStringLiteral("sine"),
                                QStringLiteral("196"),
                                QStringLiteral("sine"),
                                QStringLiteral("294")}) +
                         music(c,
                               30,
                               {QStringLiteral("triangle"),
                                QStringLiteral("165"),
                                QStringLiteral("sine"),
                                QStringLiteral("247")});
    if (!made.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(made));
        return 1;
    }

    AppDriver app;
    if (!app.startAndSettle())
        return 1;
    app.window()->resize(1200, 800);
    app.signUpThroughScreens(QStringLiteral("Ann Example"),
                             QStringLiteral("ann@example.com"),
                             QStringLiteral("correct horse"));
    if (!app.waitForVisible(QStringLiteral("tunecrateWidget")))
        return 1;
    // Works on a copy and adds to it, which keeps the folders already configured; nothing changes
    // until setSources(). This comes before the takes are written, so the folder is known by the
    // time their rows ask for waveforms.
    tc::ui::WaveformSources sources = tc::ui::WaveformService::instance().sources();
    sources.localFolders.append(files.path());
    tc::ui::WaveformService::instance().setSources(sources);
    const auto set = tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("s1"));
    const auto playlist =
        tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("p1"));
    const auto tracks = tc::CollectionReference(QStringLiteral("tracks"));
    tc::WriteBatch batch;
    batch.set(set, setData(QStringLiteral("Spring rehearsals")));
    batch.set(playlist, playlistData(set, QStringLiteral("Practice")));
    // The id names both the document and its row ("trackRow_t1"). The seconds repeat the lengths
    // generated above and must be changed together with them.
    const struct {
        const char* id;
        const char* name;
        QString path;
        int seconds;
    } takes[] = {{"t1", "Guitar solo, bars 17-24", a, 24},
                 {"t2", "Vocals only", b, 18},
                 {"t3", "Slow version", c, 30}};
    int order = 0;
    for (const auto& take : takes)
        batch.set(tracks.document(QLatin1String(take.id)),
                  trackData(playlist,
                            QLatin1String(take.name),
                            order++,
                            take.seconds,
                            QUrl::fromLocalFile(take.path).toString()));
    const auto markers =
        tracks.document(QStringLiteral("t1")).collection(QStringLiteral("markers"));
    // The markers at 8 s and 14 s enclose the 10 s position at which L is pressed further down.
    batch.set(markers.document(QStringLiteral("m1")), markerData(8, QStringLiteral("Bar 17")));
    batch.set(markers.document(QStringLiteral("m2")), markerData(14, QStringLiteral("Bar 24")));
    if (!commit(std::move(batch)))
        return 1;
    tc::LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p1"));
    tc::LKAppState::instance().update();
    if (!app.waitForVisible(QStringLiteral("trackRow_t3")))
        return 1;
    // Rows are looked up afresh on each poll, so no pointer is kept to a row that may be rebuilt.
    // Loudness is awaited as well as the waveform because the tooltip check needs it.
    const bool drawn = QTest::qWaitFor(
        [&] {
            for (const char* id : {"t1", "t2", "t3"}) {
                auto* view = qobject_cast<tc::ui::WaveformView*>(
                    inRow(app, QLatin1String(id), QStringLiteral("trackWaveform")));
                if (!view || !view->ready() || view->loudnessText().isEmpty())
                    return false;
            }
            return true;
        },
        20'000);
    check(drawn, QStringLiteral("every row has its waveform and loudness"));
    tc::ui::AudioPlayback::instance().setMatchLoudness(true);
    QObject* second = playerOf(app, QStringLiteral("t2"));
    if (second)
        second->setProperty("speed", 0.75);
    // The first take loops between its markers (L at 10 s), and plays.
    QObject* first = playerOf(app, QStringLiteral("t1"));
    if (first) {
        // seekTo takes milliseconds while markers are in seconds: 10'000 is 10 s, between 8 and
        // 14. The seek precedes L because the loop is chosen around the play position.
        QMetaObject::invokeMethod(first, "seekTo", Q_ARG(double, 10'000));
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, QPoint(150, 700));
        QTest::keyClick(app.window(), Qt::Key_L);
        if (sound)
            QMetaObject::invokeMethod(first, "playOrPause");
        // With sound, 2.5 s of playing from 10 s reaches about 12.5 s, still short of the loop's
        // end at 14 s.
        QTest::qWait(sound ? 2500 : 300);
    }
    photograph(app, LoomkitTheme::ThemeMode::Light, QStringLiteral("light"));
    photograph(app, LoomkitTheme::ThemeMode::Dark, QStringLiteral("dark"));
    // The setting was only needed for the pictures; it is switched off again before playback is
    // shut down, and the app stops last.
    tc::ui::AudioPlayback::instance().setMatchLoudness(false);
    tc::ui::AudioPlayback::instance().shutDown();
    app.stop();
    std::printf(failures == 0 ? "all checks passed\n" : "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
