// Photographs playback in a real window (run it on a virtual X display:
// scripts/on-virtual-display.sh), in the light and the dark theme:
//
//   marker-slider-<theme>.png        a take paused at 60 %: the marker
//                                    slider's triangle over the played part
//                                    of its seek bar, and another take's
//                                    triangle over the unplayed part
//   marker-slider-<theme>-zoom.png   the two seek bars, four times larger
//   skipped-track-<theme>.png        "Loop Playlist" went past a broken
//                                    take: the snack bar says so
//
// Sound goes to a private PulseAudio null sink where one can start. Pictures
// go to the folder given as the first argument; the checks catch a missing
// message or a triangle that is not on its seek bar.

#include "app_driver.h"
#include "audio_fixtures.h"
#include "core/app/lk_app_state.h"
#include "item_tree.h"
#include "library_seed.h"
#include "pulse_audio_server.h"
#include "screen_shots.h"
#include "snackbar/snack_bar_controller.h"
#include "theme/loomkit_theme.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;
using tc::Value;
using tc::ui::LoomkitTheme;
using namespace screen_shots;

namespace {

QObject* playerOf(AppDriver& app, const QString& id) {
    QQuickItem* card =
        findItem(app.find(QStringLiteral("trackRow_") + id), QStringLiteral("audioPlayer_") + id);
    return card ? card->property("model").value<QObject*>() : nullptr;
}

QRect sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect();
}

void photographSliders(AppDriver& app, const QString& theme) {
    QQuickItem* first = app.find(QStringLiteral("trackRow_t1"));
    QQuickItem* second = app.find(QStringLiteral("trackRow_t3"));
    QQuickItem* played = findItem(first, QStringLiteral("playedPart"));
    QQuickItem* thumb = findItem(first, QStringLiteral("markerSliderThumb"));
    check(played && thumb && sceneRect(played).intersects(sceneRect(thumb)),
          QStringLiteral("the triangle lies on the played part"));
    const QImage image = shoot(app, QStringLiteral("marker-slider-") + theme);
    if (!first || !second)
        return;
    // Both rows' seek bars with their triangles, enlarged, one above the other.
    QImage zoom;
    int y = 0;
    for (QQuickItem* row : {first, second}) {
        const QRect bar = sceneRect(findItem(row, QStringLiteral("positionSeekWidget")))
                              .united(sceneRect(findItem(row, QStringLiteral("markerSliderThumb"))))
                              .adjusted(-4, -2, 4, 2);
        const QImage part =
            image.copy(bar).scaled(bar.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (zoom.isNull()) {
            zoom = QImage(part.width(), part.height() * 2, QImage::Format_RGB32);
            zoom.fill(Qt::black);
        }
        QPainter(&zoom).drawImage(0, y, part);
        y += part.height();
    }
    zoom.save(QDir(outDir).filePath(QStringLiteral("marker-slider-%1-zoom.png").arg(theme)));
    std::printf("screenshot marker-slider-%s-zoom.png\n", qPrintable(theme));
}

// Hides the snack bar and waits until it has gone.
void clearSnackBar(AppDriver& app) {
    tc::ui::SnackBarController::instance().clear();
    check(QTest::qWaitFor([&] { return !app.find(QStringLiteral("snackBar")); }, 3000),
          QStringLiteral("the snack bar has gone"));
}

void photographSkip(AppDriver& app, const QString& theme) {
    QObject* first = playerOf(app, QStringLiteral("t1"));
    if (!first) {
        check(false, QStringLiteral("the first take has a player"));
        return;
    }
    // Near the end of the first take; the broken one comes next.
    QMetaObject::invokeMethod(first, "seekTo", Q_ARG(double, 8200));
    QMetaObject::invokeMethod(first, "playOrPause");
    const QString expected = QStringLiteral("Skipped \"Take 4\": unsupported format");
    const bool shown = QTest::qWaitFor(
        [&] {
            QQuickItem* text = app.find(QStringLiteral("snackBarText"));
            return tc::ui::SnackBarController::instance().text() == expected && text &&
                   text->property("text").toString() == expected;
        },
        10'000);
    check(shown, QStringLiteral("the snack bar says: ") + expected);
    QTest::qWait(400); // the bar has slid in
    const QImage image = app.window()->grabWindow();
    image.save(QDir(outDir).filePath(QStringLiteral("skipped-track-%1.png").arg(theme)));
    std::printf("screenshot skipped-track-%s.png\n", qPrintable(theme));
    QMetaObject::invokeMethod(playerOf(app, QStringLiteral("t3")), "playOrPause"); // pause
}

} // namespace

int main(int argc, char* argv[]) {
    tc::test::PulseAudioServer pulse;
    QString problem;
    if (!pulse.start(&problem))
        std::printf("no audio server (%s): playback goes to a silent sink\n", qPrintable(problem));
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);

    QTemporaryDir files;
    const QString good = files.filePath(QStringLiteral("take.wav"));
    if (!tc::test::makeTone(good, 440, 10).isEmpty()) {
        std::fprintf(stderr, "sox is needed for the test audio\n");
        return 1;
    }
    QFile in(good);
    in.open(QIODevice::ReadOnly);
    QByteArray bytes = in.readAll();
    bytes.replace(0, 64, QByteArray(64, 'x'));
    const QString broken = files.filePath(QStringLiteral("broken.wav"));
    QFile out(broken);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    out.close();

    AppDriver app;
    if (!app.startAndSettle())
        return 1;
    app.window()->resize(1200, 800);
    app.signUpThroughScreens(QStringLiteral("Ann Example"),
                             QStringLiteral("ann@example.com"),
                             QStringLiteral("correct horse"));
    if (!app.waitForVisible(QStringLiteral("tunecrateWidget")))
        return 1;
    const auto set = tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("s1"));
    const auto playlist =
        tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("p1"));
    const auto tracks = tc::CollectionReference(QStringLiteral("tracks"));
    tc::WriteBatch batch;
    batch.set(set, setData(QStringLiteral("Spring rehearsals")));
    batch.set(playlist, playlistData(set, QStringLiteral("Takes")));
    const QString goodUrl = QUrl::fromLocalFile(good).toString();
    batch.set(tracks.document(QStringLiteral("t1")),
              trackData(playlist, QStringLiteral("Take 1"), 0, 10, goodUrl));
    batch.set(
        tracks.document(QStringLiteral("t4")),
        trackData(
            playlist, QStringLiteral("Take 4"), 1, 10, QUrl::fromLocalFile(broken).toString()));
    batch.set(tracks.document(QStringLiteral("t3")),
              trackData(playlist, QStringLiteral("Take 3"), 2, 10, goodUrl));
    if (!commit(std::move(batch)))
        return 1;
    tc::LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p1"));
    tc::LKAppState::instance().setCurrentPlaylistAutoplayMode(
        tc::PlaylistAutoplayMode::AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST);
    tc::LKAppState::instance().update();
    if (!app.waitForVisible(QStringLiteral("trackRow_t3")))
        return 1;
    QTest::qWait(500);

    // Take 1 paused at 6 s of 10 with its triangle at 3 s (played); Take 3's
    // triangle at 7 s, past its play position.
    QObject* first = playerOf(app, QStringLiteral("t1"));
    QMetaObject::invokeMethod(first, "seekTo", Q_ARG(double, 6000));
    QObject* firstRow =
        app.find(QStringLiteral("trackRow_t1"))->property("model").value<QObject*>();
    QObject* thirdRow =
        app.find(QStringLiteral("trackRow_t3"))->property("model").value<QObject*>();
    QMetaObject::invokeMethod(firstRow, "setMarkerPosition", Q_ARG(double, 3));
    QMetaObject::invokeMethod(playerOf(app, QStringLiteral("t3")), "seekTo", Q_ARG(double, 4000));
    QMetaObject::invokeMethod(thirdRow, "setMarkerPosition", Q_ARG(double, 7));

    for (const auto& [mode, name] :
         {std::pair{LoomkitTheme::ThemeMode::Light, QStringLiteral("light")},
          std::pair{LoomkitTheme::ThemeMode::Dark, QStringLiteral("dark")}}) {
        LoomkitTheme::instance().setThemeMode(mode);
        std::printf("%s theme\n", qPrintable(name));
        clearSnackBar(app);
        QMetaObject::invokeMethod(first, "seekTo", Q_ARG(double, 6000));
        photographSliders(app, name);
        photographSkip(app, name);
    }
    app.stop();
    std::printf(failures == 0 ? "all checks passed\n" : "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
