// Photographs the upload views of the real app in a real window (run it on a
// virtual X display: scripts/on-virtual-display.sh): the "Upload Tracks"
// dialog empty, while uploading, with a failed upload, and the inline
// uploader. Files come from a scripted picker; uploads are held mid-copy to
// show their progress. Pictures go to the folder given as the first
// argument. The checks only catch a plainly wrong screen.

#include "nav/lk_router.h"
#include "screen_shots.h"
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

void photograph(UploadSession& s) {
    const auto& colours = tc::ui::kLightModeTheme;
    AppDriver& app = s.app();
    check(s.gateUploads(), QStringLiteral("uploads can be held"));

    // Empty.
    check(s.openDialog() != nullptr, QStringLiteral("the dialog opens"));
    QImage image = shoot(app, QStringLiteral("upload-dialog-empty"));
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
    image = shoot(app, QStringLiteral("upload-dialog-uploading"));
    check(!app.find(QStringLiteral("uploadDialogCloseButton")),
          QStringLiteral("no close button while uploading"));
    s.gate().open();
    waitForText(s, QStringLiteral("uploadCounter"), QStringLiteral("Uploaded 3 of 3"));

    // A failed upload among finished ones.
    s.picker().answerPaths({s.audioFile(QStringLiteral("Outro jam.wav")),
                            s.folder(QStringLiteral("Damaged take.wav"))});
    app.click(QStringLiteral("selectFilesButton"));
    waitForText(s, QStringLiteral("uploadCounter"), QStringLiteral("Uploaded 4 of 5, 1 failed"));
    image = shoot(app, QStringLiteral("upload-dialog-failed"));
    check(app.find(QStringLiteral("uploadCardError")) != nullptr,
          QStringLiteral("the failed card says why"));

    // The inline uploader: two finished uploads and one held.
    QTest::keyClick(app.window(), Qt::Key_Escape);
    QTest::qWait(300);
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
    image = shoot(app, QStringLiteral("upload-inline"));
    s.gate().open();
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    {
        UploadSession session;
        if (!session.start()) {
            std::fprintf(stderr, "the app did not start\n");
            return 1;
        }
        tc::ui::LoomkitTheme::instance().setThemeMode(tc::ui::LoomkitTheme::ThemeMode::Light);
        photograph(session);
    }
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
