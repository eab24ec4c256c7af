// Photographs markers in and out in the real app in a real window (run it on
// a virtual X display: scripts/on-virtual-display.sh), light and dark: the
// track row's markers menu, the edit-track dialog's export menu, the
// playlist header's export button, and the upload card's offer of a WAV
// file's own cue points, before and after it is taken. Pictures go to the
// folder given as the first argument, named markers-<view>-light.png and
// markers-<view>-dark.png. The checks only catch a plainly wrong screen.

#include "core/app/service_locator.h"
#include "library_seed.h"
#include "markers/marker_transfer.h"
#include "markers/scripted_marker_file_picker.h"
#include "markers/system_marker_file_picker.h"
#include "markers/wav_bytes.h"
#include "pulse_audio_server.h"
#include "screen_shots.h"
#include "snackbar/snack_bar_controller.h"
#include "theme/loomkit_theme.h"
#include "theme/theme_colors.h"
#include "upload_session.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickStyle>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstdlib>
#include <functional>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace screen_shots;

namespace {

constexpr int kRate = 44100;

QQuickItem* rowNamed(AppDriver& app, const QString& name) {
    QQuickItem* found = nullptr;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item || found)
            return;
        if (item->objectName().startsWith(QLatin1String("trackRow_")) &&
            item->property("name").toString() == name)
            found = item;
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(app.window()->contentItem());
    return found;
}

QQuickItem* inside(QQuickItem* root, const QString& name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = inside(child, name))
            return found;
    return nullptr;
}

// A take of 20 s with `count` cue points, labelled.
QByteArray takeWithCuePoints(int count) {
    using namespace tc::testing;
    std::vector<CuePoint> points;
    QByteArray labels;
    for (int i = 1; i <= count; ++i) {
        points.push_back({static_cast<quint32>(i), static_cast<quint32>(i) * kRate * 3 / 2});
        labels += adtlEntry(
            "labl", static_cast<quint32>(i), QStringLiteral("Section %1").arg(i).toUtf8());
    }
    return silentWav(kRate, 2, 20 * kRate, cueChunk(points) + adtlList(labels));
}

void photograph(UploadSession& s, bool dark) {
    const auto& colours = dark ? tc::ui::kDarkModeTheme : tc::ui::kLightModeTheme;
    const QString theme = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    AppDriver& app = s.app();

    // The seeded take's length probe has ended: a new one started while it
    // runs does not always get the length (the take's row would then show
    // that it cannot play).
    check(QTest::qWaitFor(
              [&] {
                  QQuickItem* state = inside(rowNamed(app, QStringLiteral("Old")),
                                             QStringLiteral("playbackStateText"));
                  return state &&
                         state->property("text").toString() == QStringLiteral("File not found");
              },
              10000),
          QStringLiteral("the seeded take's file is found missing"));
    // A WAV take with cue points, uploaded: its card offers them.
    check(s.openDialog() != nullptr, QStringLiteral("the upload dialog opens"));
    const QString take =
        s.textFile(QStringLiteral("Harbour Lights (live).wav"), takeWithCuePoints(12));
    s.picker().answerPaths({take});
    app.click(QStringLiteral("selectFilesButton"));
    check(QTest::qWaitFor(
              [&] {
                  return s.textOf(QStringLiteral("markerImportOfferText")) ==
                         QStringLiteral("Add the file's 12 markers?");
              },
              15000),
          QStringLiteral("the card offers the file's 12 markers"));
    QImage image = shoot(app, QStringLiteral("markers-upload-offer") + theme);
    colourAt(image,
             centreOf(app, QStringLiteral("markerImportOfferAddButton")),
             colours.tertiary,
             QStringLiteral("the \"Add markers\" button"));
    app.click(QStringLiteral("markerImportOfferAddButton"));
    check(QTest::qWaitFor(
              [&] {
                  return s.textOf(QStringLiteral("markerImportOfferText")) ==
                         QStringLiteral("Added the file's 12 markers.");
              },
              10000),
          QStringLiteral("the markers are added"));
    shoot(app, QStringLiteral("markers-upload-added") + theme);
    QTest::keyClick(app.window(), Qt::Key_Escape);
    QTest::qWait(400);

    // The row's menu, opened from its button: the markers' entries.
    QQuickItem* row = rowNamed(app, QStringLiteral("Harbour Lights (live)"));
    check(row != nullptr, QStringLiteral("the take has its row"));
    app.click(inside(row, QStringLiteral("trackMenuButton")));
    check(app.waitForVisible(QStringLiteral("exportWavItem")),
          QStringLiteral("the menu offers the WAV copy"));
    image = shoot(app, QStringLiteral("markers-row-menu") + theme);
    colourAt(image,
             centreOf(app, QStringLiteral("exportLabelsItem")) + QPointF(130, 0),
             colours.primaryBackground,
             QStringLiteral("the menu's background"));
    QTest::keyClick(app.window(), Qt::Key_Escape);
    QTest::qWait(300);

    // The system's save dialog, with the suggested name (cancelled).
    auto& services = *tc::ServiceLocator::instance().find<tc::ui::MarkerTransferServices>();
    const auto scripted = services.picker;
    auto system = std::make_shared<tc::ui::SystemMarkerFilePicker>();
    services.picker = system;
    app.click(inside(row, QStringLiteral("trackMenuButton")));
    check(app.waitForVisible(QStringLiteral("exportLabelsItem")), QStringLiteral("the menu opens"));
    QTest::qWait(300);
    app.click(QStringLiteral("exportLabelsItem"));
    check(QTest::qWaitFor([&] { return system->openDialog() != nullptr; }, 10000),
          QStringLiteral("the save dialog opens"));
    QTest::qWait(800);
    shoot(app, QStringLiteral("markers-save-dialog") + theme);
    if (system->openDialog())
        QMetaObject::invokeMethod(system->openDialog(), "reject");
    check(QTest::qWaitFor([] { return !tc::ui::MarkerTransfer::instance().busy(); }, 5000),
          QStringLiteral("a cancelled dialog ends the export"));
    services.picker = scripted;
    QTest::qWait(300);

    // The edit-track dialog with its export menu open.
    const QPointF area =
        inside(row, QStringLiteral("trackPlayerArea"))->mapToScene(QPointF(200, 30));
    QTest::mouseDClick(app.window(), Qt::LeftButton, {}, area.toPoint());
    check(app.waitForVisible(QStringLiteral("editTrackExportMarkersButton")),
          QStringLiteral("the edit dialog shows its markers buttons"));
    QTest::qWait(400);
    shoot(app, QStringLiteral("markers-edit-dialog") + theme);
    app.click(QStringLiteral("editTrackExportMarkersButton"));
    check(app.waitForVisible(QStringLiteral("exportCsvItem")),
          QStringLiteral("the dialog's export menu opens"));
    shoot(app, QStringLiteral("markers-edit-dialog-menu") + theme);
    QTest::keyClick(app.window(), Qt::Key_Escape);
    QTest::qWait(300);
    QTest::keyClick(app.window(), Qt::Key_Escape);
    QTest::qWait(400);

    // An export from the header, and what the snack bar says.
    auto& dialogs = *tc::ServiceLocator::instance().find<tc::ui::MarkerTransferServices>()->picker;
    static_cast<tc::testing::ScriptedMarkerFilePicker&>(dialogs).answer(
        QDir(QDir::tempPath()).filePath(QStringLiteral("Takes%1.xml").arg(theme)));
    app.click(QStringLiteral("exportPlaylistButton"));
    check(QTest::qWaitFor(
              [&] {
                  return tc::ui::SnackBarController::instance().text().startsWith(
                      QStringLiteral("Exported 2 tracks"));
              },
              10000),
          QStringLiteral("the playlist is exported"));
    shoot(app, QStringLiteral("markers-playlist-exported") + theme);
    tc::ui::SnackBarController::instance().clear();
}

} // namespace

int main(int argc, char* argv[]) {
    // The audio server comes before any audio client of this process.
    tc::test::PulseAudioServer pulse;
    QString noAudio;
    UploadSession::s_hasAudioServer = pulse.start(&noAudio);
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    for (const bool dark : {false, true}) {
        tc::ServiceLocator::instance().remove<tc::ui::MarkerTransferServices>();
        tc::ServiceLocator::instance().add(
            std::make_shared<tc::ui::MarkerTransferServices>(tc::ui::MarkerTransferServices{
                std::make_shared<tc::testing::ScriptedMarkerFilePicker>()}));
        UploadSession session;
        if (!session.start()) {
            std::fprintf(stderr, "the app did not start\n");
            return 1;
        }
        tc::ui::LoomkitTheme::instance().setThemeMode(
            dark ? tc::ui::LoomkitTheme::ThemeMode::Dark : tc::ui::LoomkitTheme::ThemeMode::Light);
        photograph(session, dark);
    }
    tc::ServiceLocator::instance().remove<tc::ui::MarkerTransferServices>();
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
