// Photographs a playlist with waveforms in a real window (run it on a virtual
// X display: scripts/on-virtual-display.sh): three takes of generated music
// with markers, one playing (its played part tinted), and a marker's note
// shown as a tooltip (beside its dot, inside the row, also for a marker at
// the very start), and a take still being analysed (its shimmer kept inside
// the strip), in the light and the dark theme. Sound goes to a private
// PulseAudio null sink. Pictures go to the folder given as the first
// argument; the checks catch a row without its waveform and a tooltip
// outside its row.

#include "app_driver.h"
#include "core/app/lk_app_state.h"
#include "item_tree.h"
#include "library_seed.h"
#include "pulse_audio_server.h"
#include "screen_shots.h"
#include "theme/loomkit_theme.h"
#include "waveform/waveform_service.h"
#include "waveform/waveform_view.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQuickStyle>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <cmath>
#include <cstdio>
#include <numbers>

// Generates three WAV files, stores tracks that point at them, and waits until each row's waveform
// view reports that it is ready. One take is then set playing, if a sound server could be started,
// and the window is photographed in both themes while the pointer rests on a marker. The sound
// server and the temporary folder are declared before the app, so they outlive it. Pictures are
// taken after a fixed delay, since a moving playhead would keep the window from settling.
Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace library_seed;
using tc::Value;
using tc::ui::LoomkitTheme;
using namespace screen_shots;

namespace {

// Samples per second; the generated tone and the WAV header must use the same value, or pitch and
// length would be wrong.
constexpr int kRate = 44100;

// `seconds` of a chord under a loudness curve `gain(t)`, as 16-bit mono WAV.
template <typename Gain>
bool writeMusic(const QString& path, double seconds, double root, Gain gain) {
    QByteArray pcm;
    QDataStream out(&pcm, QIODevice::WriteOnly);
    // QDataStream writes big-endian by default, while WAV data is little-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    // 24 seconds make 1,058,400 frames of two bytes each.
    const auto frames = static_cast<int>(seconds * kRate);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0;
        // Four tones, each divided by 4, so their sum stays between -1 and 1. A root of 220 gives
        // 220, 275, 330 and 440 Hz.
        for (const double ratio : {1.0, 1.25, 1.5, 2.0})
            v += std::sin(2 * std::numbers::pi * root * ratio * t) / 4;
        // A beat: each half second starts loud and decays.
        const double beat = 0.55 + 0.45 * std::exp(-6 * std::fmod(t, 0.5));
        // The curve receives the position as a fraction of the length, from 0 up to 1, not
        // seconds. The beat never exceeds 0.55 + 0.45 = 1, so the peak is about 29,490 for a gain
        // of 1. Gains above roughly 1.1 could overflow the 16-bit sample.
        out << static_cast<qint16>(std::lround(32767 * 0.9 * v * beat * gain(t / seconds)));
    }
    // The header is built after the samples because it holds their size. writeRawData puts the
    // tags in without the length prefix that the stream operator would add.
    QByteArray header;
    QDataStream h(&header, QIODevice::WriteOnly);
    h.setByteOrder(QDataStream::LittleEndian);
    h.writeRawData("RIFF", 4);
    // Counts everything after this field: 36 more header bytes plus the samples. For 24 seconds
    // that is 2,116,800 + 36 = 2,116,836.
    h << static_cast<quint32>(36 + pcm.size());
    h.writeRawData("WAVEfmt ", 8);
    // Describes plain PCM with one channel. The byte rate is the sample rate times 2, because a
    // frame is a single 16-bit sample.
    h << quint32(16) << quint16(1) << quint16(1) << quint32(kRate) << quint32(kRate * 2)
      << quint16(2) << quint16(16);
    h.writeRawData("data", 4);
    h << static_cast<quint32>(pcm.size());
    QFile file(path);
    // Succeeds only if the file opens and every byte is accepted; a short write gives false.
    return file.open(QIODevice::WriteOnly) &&
           file.write(header + pcm) == header.size() + pcm.size();
}

// Saves the window after a moment: a playing take never settles.
QImage shootNow(AppDriver& app, const QString& name) {
    QTest::qWait(500);
    QImage image = app.window()->grabWindow();
    image.save(QDir(outDir).filePath(name + QStringLiteral(".png")));
    std::printf("%s.png\n", qPrintable(name));
    return image;
}

// Stores the position twice, rounded to whole seconds and exact: 9.5 is kept as 10 and as 9.5. The
// owner and author fields come from me(), so markers are built after the sign-up.
tc::ValueMap markerData(double seconds, const QString& note) {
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

QRectF sceneRect(QQuickItem* item) {
    return item ? QRectF(item->mapToScene(QPointF(0, 0)), item->size()) : QRectF();
}

// Hovers a marker dot of a row and checks its tooltip: the note's first line,
// inside the row's card and below the title.
void hoverMarker(AppDriver& app, const QString& rowId, const QString& marker, const QString& text) {
    QQuickItem* row = app.find(QStringLiteral("trackRow_") + rowId);
    QQuickItem* dot = findItem(row, QStringLiteral("markerDot_") + marker);
    check(dot != nullptr, QStringLiteral("the marker dot %1 is shown").arg(marker));
    if (!dot)
        return;
    const QPoint at = dot->mapToScene(QPointF(dot->width() / 2, dot->height() / 2)).toPoint();
    QTest::mouseMove(app.window(), at - QPoint(0, 30));
    QTest::mouseMove(app.window(), at);
    QTest::qWait(800);
    QQuickItem* tip = app.find(QStringLiteral("markerTooltipText"));
    check(tip && tip->property("text").toString() == text,
          QStringLiteral("the tooltip shows the note's first line as typed"));
    if (!tip)
        return;
    const QRectF box = sceneRect(tip->parentItem());
    check(sceneRect(findItem(row, QStringLiteral("trackFrame"))).contains(box),
          QStringLiteral("the tooltip stays inside its row"));
    check(box.top() >= sceneRect(findItem(row, QStringLiteral("playerTitle"))).bottom(),
          QStringLiteral("the tooltip leaves the title free"));
}

void photograph(AppDriver& app, LoomkitTheme::ThemeMode mode, const QString& suffix) {
    LoomkitTheme::instance().setThemeMode(mode);
    std::printf("%s theme\n", qPrintable(suffix));
    // The first marker of the first take, and one at the start of the third.
    hoverMarker(app,
                QStringLiteral("t1"),
                QStringLiteral("m1"),
                QStringLiteral("**Chorus** comes in too early"));
    shootNow(app, QStringLiteral("waveforms-") + suffix);
    hoverMarker(app,
                QStringLiteral("t3"),
                QStringLiteral("m5"),
                QStringLiteral("Count-in: the click and the band start apart, listen again"));
    shootNow(app, QStringLiteral("waveforms-start-tooltip-") + suffix);
    QTest::mouseMove(app.window(), QPoint(700, 760));

    // The shimmer entering the strip from its start: cut off at the strip's
    // edge, the card's padding before it keeps the card's colour.
    QQuickItem* shimmer = app.find(QStringLiteral("waveformShimmer"));
    check(shimmer != nullptr, QStringLiteral("the take still being analysed shimmers"));
    if (!shimmer)
        return;
    const bool entering =
        QTest::qWaitFor([&] { return shimmer->x() > -60 && shimmer->x() < -30; }, 3000);
    QImage image = app.window()->grabWindow();
    image.save(QDir(outDir).filePath(QStringLiteral("waveforms-shimmer-") + suffix +
                                     QStringLiteral(".png")));
    std::printf("waveforms-shimmer-%s.png\n", qPrintable(suffix));
    const QRectF strip = sceneRect(shimmer->parentItem());
    const QRectF card =
        sceneRect(findItem(app.find(QStringLiteral("trackRow_t4")), QStringLiteral("trackFrame")));
    check(entering, QStringLiteral("the shimmer is caught entering the strip"));
    colourAt(image,
             QPointF((card.left() + strip.left()) / 2, strip.center().y()),
             tc::ui::LoomkitTheme::instance().colors().primaryBackground,
             QStringLiteral("the card before the strip"));
}

} // namespace

int main(int argc, char* argv[]) {
    tc::test::PulseAudioServer pulse;
    QString problem;
    const bool sound = pulse.start(&problem);
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    if (!sound)
        std::printf("no audio server (%s): the playing take is not shown\n", qPrintable(problem));

    QTemporaryDir files;
    const QString a = files.filePath(QStringLiteral("a.wav"));
    const QString b = files.filePath(QStringLiteral("b.wav"));
    const QString c = files.filePath(QStringLiteral("c.wav"));
    writeMusic(a, 24, 220, [](double x) { return x < 0.45 ? 0.3 + x : (x < 0.5 ? 0 : 0.95); });
    writeMusic(b, 18, 330, [](double x) { return 0.2 + 0.8 * std::sin(std::numbers::pi * x); });
    writeMusic(
        c, 30, 165, [](double x) { return x < 0.2 ? x * 4 : (x > 0.8 ? (1 - x) * 4 : 0.8); });

    AppDriver app;
    if (!app.startAndSettle())
        return 1;
    app.window()->resize(1200, 800);
    app.signUpThroughScreens(QStringLiteral("Ann Example"),
                             QStringLiteral("ann@example.com"),
                             QStringLiteral("correct horse"));
    if (!app.waitForVisible(QStringLiteral("tunecrateWidget")))
        return 1;
    // The takes are files of this program's own; the app reads only its.
    tc::ui::WaveformSources sources = tc::ui::WaveformService::instance().sources();
    sources.localFolders.append(files.path());
    tc::ui::WaveformService::instance().setSources(sources);
    const auto set = tc::CollectionReference(QStringLiteral("sets")).document(QStringLiteral("s1"));
    const auto playlist =
        tc::CollectionReference(QStringLiteral("playlists")).document(QStringLiteral("p1"));
    const auto tracks = tc::CollectionReference(QStringLiteral("tracks"));
    tc::WriteBatch batch;
    batch.set(set, setData(QStringLiteral("Spring rehearsals")));
    batch.set(playlist, playlistData(set, QStringLiteral("Takes")));
    // A server that takes the connection and never answers: the last take's
    // waveform stays in analysis (its row shimmers).
    QTcpServer silent;
    std::vector<std::unique_ptr<QTcpSocket>> held;
    silent.listen(QHostAddress::LocalHost);
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            held.emplace_back(socket);
    });
    const QString loadingBase = QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort());
    const QString loading = loadingBase + QStringLiteral("rough.wav");
    // The silent server stands for the storage: the service may fetch there.
    sources.remoteBases.append(QUrl(loadingBase));
    tc::ui::WaveformService::instance().setSources(sources);
    const struct {
        const char* id;
        const char* name;
        QString url;
        int seconds;
    } takes[] = {{"t1", "Full band, take 3", QUrl::fromLocalFile(a).toString(), 24},
                 {"t2", "Vocals only", QUrl::fromLocalFile(b).toString(), 18},
                 {"t3", "Slow version", QUrl::fromLocalFile(c).toString(), 30},
                 {"t4", "Rough mix (still loading)", loading, 40}};
    int order = 0;
    for (const auto& take : takes)
        batch.set(tracks.document(QLatin1String(take.id)),
                  trackData(playlist, QLatin1String(take.name), order++, take.seconds, take.url));
    const auto markers =
        tracks.document(QStringLiteral("t1")).collection(QStringLiteral("markers"));
    batch.set(markers.document(QStringLiteral("m1")),
              markerData(9.5, QStringLiteral("**Chorus** comes in too early\nTry a bar later.")));
    batch.set(markers.document(QStringLiteral("m2")), markerData(12.2, QStringLiteral("The gap")));
    batch.set(markers.document(QStringLiteral("m3")), markerData(19, QStringLiteral("- louder")));
    batch.set(tracks.document(QStringLiteral("t3"))
                  .collection(QStringLiteral("markers"))
                  .document(QStringLiteral("m4")),
              markerData(6, QStringLiteral("Swell")));
    batch.set(tracks.document(QStringLiteral("t3"))
                  .collection(QStringLiteral("markers"))
                  .document(QStringLiteral("m5")),
              markerData(0.2,
                         QStringLiteral("Count-in: the click and the band start apart, listen "
                                        "again\nfrom the top")));
    if (!commit(std::move(batch)))
        return 1;
    tc::LKAppState::instance().setCurrentSelectedPlaylistDocID(QStringLiteral("p1"));
    tc::LKAppState::instance().update();
    if (!app.waitForVisible(QStringLiteral("trackRow_t3")))
        return 1;
    const bool drawn = QTest::qWaitFor(
        [&] {
            for (const char* id : {"t1", "t2", "t3"}) {
                auto* view = qobject_cast<tc::ui::WaveformView*>(
                    findItem(app.find(QStringLiteral("trackRow_") + QLatin1String(id)),
                             QStringLiteral("trackWaveform")));
                if (!view || !view->ready())
                    return false;
            }
            return true;
        },
        20'000);
    check(drawn, QStringLiteral("every row has its waveform"));
    if (sound) {
        // The second take plays: its played part is tinted.
        QQuickItem* play =
            findItem(app.find(QStringLiteral("trackRow_t2")), QStringLiteral("playPauseButton"));
        if (play)
            QTest::mouseClick(
                app.window(),
                Qt::LeftButton,
                {},
                play->mapToScene(QPointF(play->width() / 2, play->height() / 2)).toPoint());
        QTest::qWait(6000);
    }
    photograph(app, LoomkitTheme::ThemeMode::Light, QStringLiteral("light"));
    photograph(app, LoomkitTheme::ThemeMode::Dark, QStringLiteral("dark"));
    app.stop();
    std::printf(failures == 0 ? "all checks passed\n" : "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
