// Photographs the upload views of the real app in a real window (run it on a
// virtual X display: scripts/on-virtual-display.sh), in the light and the
// dark theme: the "Upload Tracks" dialog empty, while uploading, with a
// failed upload, with files that cannot be played, the app's own file dialog
// with several files chosen, and the inline uploader. Files come from a
// scripted picker (and once from the file dialog); uploads are held mid-copy
// to show their progress; finished uploads are probed into a private
// PulseAudio server. Pictures go to the folder given as the first argument,
// named <view>-light.png and <view>-dark.png. The checks only catch a
// plainly wrong screen.

#include "nav/lk_router.h"
#include "pulse_audio_server.h"
#include "screen_shots.h"
#include "theme/loomkit_theme.h"
#include "theme/theme_colors.h"
#include "upload_session.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQuickStyle>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using namespace screen_shots;

namespace {

// The colour at `offset` from the top left of the named item.
void colourIn(AppDriver& app,
              const QImage& image,
              const QString& item,
              QPointF offset,
              QRgb expected,
              const QString& what) {
    QQuickItem* found = app.find(item);
    if (!found) {
        check(false, item + QStringLiteral(" is on screen"));
        return;
    }
    const QPoint p = found->mapToScene(offset).toPoint();
    const QRgb got = image.pixel(p);
    check(near(got, expected),
          QStringLiteral("%1 at %2,%3 (got #%4)")
              .arg(what)
              .arg(p.x())
              .arg(p.y())
              .arg(got & 0xFFFFFF, 6, 16, QLatin1Char('0')));
}

bool waitForText(UploadSession& s, const QString& item, const QString& text) {
    const bool ok = QTest::qWaitFor([&] { return s.textOf(item) == text; }, 10000);
    check(ok, QStringLiteral("%1 says \"%2\" (got \"%3\")").arg(item, text, s.textOf(item)));
    return ok;
}

void photograph(UploadSession& s, bool dark) {
    const auto& colours = dark ? tc::ui::kDarkModeTheme : tc::ui::kLightModeTheme;
    const QString theme = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    AppDriver& app = s.app();
    check(s.gateUploads(), QStringLiteral("uploads can be held"));

    // Empty.
    check(s.openDialog() != nullptr, QStringLiteral("the dialog opens"));
    QImage image = shoot(app, QStringLiteral("upload-dialog-empty") + theme);
    colourIn(app,
             image,
             QStringLiteral("uploadDialogCard"),
             {12, 60},
             colours.primaryBackground,
             QStringLiteral("the card"));
    colourIn(app,
             image,
             QStringLiteral("uploadDropZone"),
             {400, 1},
             colours.alternate,
             QStringLiteral("the drop area's border"));

    // Uploading: three files held after their first chunk.
    s.gate().close();
    s.picker().answerPaths({s.audioFile(QStringLiteral("Harbour Lights.wav"), 6),
                            s.audioFile(QStringLiteral("Northbound (take 2).wav"), 6),
                            s.audioFile(QStringLiteral("Slow Burn - alt vocal.wav"), 6)});
    app.click(QStringLiteral("selectFilesButton"));
    waitForText(s, QStringLiteral("uploadCounter"), QStringLiteral("Uploaded 0 of 3"));
    image = shoot(app, QStringLiteral("upload-dialog-uploading") + theme);
    check(!app.find(QStringLiteral("uploadDialogCloseButton")),
          QStringLiteral("no close button while uploading"));
    s.gate().open();
    waitForText(s, QStringLiteral("uploadCounter"), QStringLiteral("Uploaded 3 of 3"));

    // A failed upload among finished ones.
    s.picker().answerPaths({s.audioFile(QStringLiteral("Outro jam.wav")),
                            s.folder(QStringLiteral("Damaged take.wav"))});
    app.click(QStringLiteral("selectFilesButton"));
    waitForText(s, QStringLiteral("uploadCounter"), QStringLiteral("Uploaded 4 of 5, 1 failed"));
    image = shoot(app, QStringLiteral("upload-dialog-failed") + theme);
    check(app.find(QStringLiteral("uploadCardError")) != nullptr,
          QStringLiteral("the failed card says why"));

    // Files that cannot be played among good ones, in a dialog opened again
    // (picked last, so that their cards come first).
    QTest::keyClick(app.window(), Qt::Key_Escape);
    QTest::qWait(300);
    check(s.openDialog() != nullptr, QStringLiteral("the dialog opens again"));
    // (A 440 Hz tone: under its broken header no player takes it for audio.)
    const QString corrupt = s.audioFile(QStringLiteral("Bridge (bounced).wav"), 1.0, 440);
    {
        QFile file(corrupt);
        check(file.open(QIODevice::ReadWrite) && file.write(QByteArray(44, 'x')) == 44,
              QStringLiteral("a broken header is written"));
    }
    s.picker().answerPaths({s.audioFile(QStringLiteral("Verse 1.wav")),
                            s.audioFile(QStringLiteral("Chorus.wav")),
                            s.textFile(QStringLiteral("Empty export.wav"), QByteArray()),
                            corrupt});
    app.click(QStringLiteral("selectFilesButton"));
    waitForText(s,
                QStringLiteral("uploadCounter"),
                QStringLiteral("Uploaded 4 of 4 \u00B7 2 cannot be played"));
    image = shoot(app, QStringLiteral("upload-dialog-unplayable") + theme);
    check(s.texts(QStringLiteral("uploadCardCannotPlay")).size() == 2,
          QStringLiteral("two cards say they cannot be played"));
    colourIn(app,
             image,
             QStringLiteral("uploadDialogCard"),
             {12, 60},
             colours.primaryBackground,
             QStringLiteral("the card"));

    // The app's own file dialog with three of five takes chosen.
    for (const char* name : {"Take 1.wav", "Take 2.wav", "Take 3.wav", "Take 4.wav"})
        s.audioFile(QStringLiteral("session/") + QLatin1String(name), 0.3);
    s.folder(QStringLiteral("session/Rough mixes"));
    // A view takes its picker when it opens.
    QTest::keyClick(app.window(), Qt::Key_Escape);
    QTest::qWait(300);
    s.useSystemPicker(s.folder(QStringLiteral("session")));
    check(s.openDialog() != nullptr, QStringLiteral("the dialog opens again"));
    app.click(QStringLiteral("selectFilesButton"));
    check(QTest::qWaitFor([&] { return s.fileDialogRow(QStringLiteral("Take 4.wav")); }, 10000),
          QStringLiteral("the file dialog lists the takes"));
    QTest::qWait(400);
    s.clickFileDialogRow(QStringLiteral("Take 1.wav"));
    s.clickFileDialogRow(QStringLiteral("Take 2.wav"), Qt::ShiftModifier);
    s.clickFileDialogRow(QStringLiteral("Take 4.wav"), Qt::ControlModifier);
    image = shoot(app, QStringLiteral("upload-file-dialog") + theme);
    check(s.textOf(QStringLiteral("fileChooserHint")) == QStringLiteral("3 files chosen"),
          QStringLiteral("three files are chosen"));
    app.click(QStringLiteral("fileChooserCancelButton"));
    QTest::qWait(300);

    // The inline uploader: two finished uploads and one held.
    QTest::keyClick(app.window(), Qt::Key_Escape);
    QTest::qWait(300);
    s.installServices(true);
    tc::ui::LKRouter::instance().goNamed(QStringLiteral("TunecrateSnapshot20240725"));
    check(app.waitForVisible(QStringLiteral("uploadTracksInlineWidget")),
          QStringLiteral("the inline uploader is shown"));
    QTest::qWait(500);
    s.picker().answerPaths({s.audioFile(QStringLiteral("Intro (take 3).wav"), 77.28),
                            s.audioFile(QStringLiteral("Keepers.wav"), 12)});
    app.click(QStringLiteral("selectFilesInlineButton"));
    check(QTest::qWaitFor([&] { return s.texts(QStringLiteral("uploadInlineSize")).size() == 2; },
                          10000),
          QStringLiteral("two sizes are shown"));
    s.gate().close();
    s.picker().answerPaths({s.audioFile(QStringLiteral("Rough mix.wav"), 6)});
    app.click(QStringLiteral("selectFilesInlineButton"));
    check(app.waitForVisible(QStringLiteral("uploadInlineProgress")),
          QStringLiteral("the held upload shows its progress"));
    image = shoot(app, QStringLiteral("upload-inline") + theme);
    s.gate().open();
}

} // namespace

int main(int argc, char* argv[]) {
    // The audio server comes before any audio client of this process.
    tc::test::PulseAudioServer pulse;
    QString noAudio;
    UploadSession::s_hasAudioServer = pulse.start(&noAudio);
    if (!UploadSession::s_hasAudioServer)
        std::fprintf(
            stderr, "no audio server (%s): every upload counts as playable\n", qPrintable(noAudio));
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    for (const bool dark : {false, true}) {
        UploadSession session;
        if (!session.start()) {
            std::fprintf(stderr, "the app did not start\n");
            return 1;
        }
        tc::ui::LoomkitTheme::instance().setThemeMode(
            dark ? tc::ui::LoomkitTheme::ThemeMode::Dark : tc::ui::LoomkitTheme::ThemeMode::Light);
        photograph(session, dark);
    }
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
