// Photographs the main screen of the real app in hosted mode while the
// document database is out of reach, in a real window (run it on a virtual X
// display: scripts/on-virtual-display.sh, with TUNECRATE_CONFIG naming the
// emulators' configuration): the sidebar's and the track list's "not up to
// date" pills and a rename made meanwhile, shown at once from this machine's
// copy, in the light and the dark theme; then the same screen once the
// database is back and has the rename.
// Pictures go to the folder given as the first argument.

#include "app_driver.h"
#include "hosted_outage.h"
#include "screen_shots.h"
#include "snackbar/snack_bar_controller.h"
#include "theme/loomkit_theme.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(TunecratePlugin)

using tc::ui::LoomkitTheme;
using namespace screen_shots;

namespace {

// A rename while the database cannot be reached: shown at once and kept
// on this machine until it can be sent.
void renameDuringTheOutage(AppDriver& app, const QString& name) {
    QObject context;
    bool done = false;
    library_seed::auth().store().update(hosted_outage::set(),
                                        {{QStringLiteral("set_name"), tc::Value(name)}},
                                        &context,
                                        [&done](const tc::Status&) { done = true; });
    check(QTest::qWaitFor(
              [&] { return hosted_outage::visibleText(app, QStringLiteral("setName")) == name; },
              2000),
          QStringLiteral("the sidebar shows the rename at once"));
    check(QTest::qWaitFor([&] { return done; }, 15000),
          QStringLiteral("the rename is kept on this machine"));
}

void photographTheme(AppDriver& app,
                     hosted_outage::Outage& outage,
                     LoomkitTheme::ThemeMode mode,
                     const QString& suffix) {
    LoomkitTheme::instance().setThemeMode(mode);
    tc::ui::SnackBarController::instance().clear();
    std::printf("%s theme\n", qPrintable(suffix));
    outage.begin();
    check(app.waitForVisible(QStringLiteral("sidebarNotLive"), 15000),
          QStringLiteral("the sidebar says it is not up to date"));
    check(app.waitForVisible(QStringLiteral("trackListNotLive"), 1000),
          QStringLiteral("the track list says it is not up to date"));
    renameDuringTheOutage(app, QStringLiteral("Studio Sessions (%1)").arg(suffix));
    shoot(app, QStringLiteral("outage-") + suffix);
    // "Log Out" while the rename waits asks first.
    app.click(QStringLiteral("settingsButton"));
    check(app.waitForVisible(QStringLiteral("logOutAction"), 5000),
          QStringLiteral("the settings drawer opens"));
    QTest::qWait(600); // the drawer slides in
    app.click(QStringLiteral("logOutAction"));
    check(app.waitForVisible(QStringLiteral("unsavedChangesAlert"), 5000),
          QStringLiteral("Log Out asks about the change not saved yet"));
    QTest::qWait(400);
    shoot(app, QStringLiteral("log-out-unsaved-") + suffix);
    app.click(QStringLiteral("unsavedChangesCancelButton"));
    check(QTest::qWaitFor([&] { return !app.find(QStringLiteral("unsavedChangesAlert")); }, 3000),
          QStringLiteral("Cancel keeps the user signed in"));
    QTest::keyClick(app.window(), Qt::Key_Escape); // the drawer closes
    check(QTest::qWaitFor([&] { return !app.find(QStringLiteral("logOutAction")); }, 3000),
          QStringLiteral("the settings drawer closes"));
    tc::ui::SnackBarController::instance().clear();
    check(outage.end(), QStringLiteral("the database is back"));
    check(QTest::qWaitFor([] { return library_seed::auth().store().pendingWriteCount() == 0; },
                          30000),
          QStringLiteral("the rename reached the database"));
    check(QTest::qWaitFor([&] { return !app.find(QStringLiteral("sidebarNotLive")); }, 20000),
          QStringLiteral("the sidebar is live again"));
    check(!app.find(QStringLiteral("trackListNotLive")),
          QStringLiteral("the track list is live again"));
    shoot(app, QStringLiteral("outage-over-") + suffix);
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    if (!AppDriver::hosted()) {
        std::printf("skipped: TUNECRATE_CONFIG names no hosted configuration\n");
        return 0;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);

    hosted_outage::Outage outage;
    if (!outage.ready()) {
        std::fprintf(stderr, "the proxy in front of the emulator did not start\n");
        return 1;
    }
    AppDriver app;
    hosted_outage::useQuickRetries(app);
    if (!app.startAndSettle()) {
        std::fprintf(stderr, "the app did not start\n");
        return 1;
    }
    app.signUpThroughScreens(QStringLiteral("Ann Example"),
                             QStringLiteral("ann@example.com"),
                             QStringLiteral("correct horse"));
    if (!app.waitForVisible(QStringLiteral("tunecrateWidget")) ||
        !hosted_outage::seedAndSelectPlaylist()) {
        std::fprintf(stderr, "the main screen did not show its library\n");
        return 1;
    }
    check(app.waitForVisible(QStringLiteral("playerTitle"), 10000) &&
              app.waitForVisible(QStringLiteral("breadcrumbPlaylistName"), 10000),
          QStringLiteral("the playlist and its tracks show"));
    photographTheme(app, outage, LoomkitTheme::ThemeMode::Light, QStringLiteral("light"));
    photographTheme(app, outage, LoomkitTheme::ThemeMode::Dark, QStringLiteral("dark"));

    if (failures > 0) {
        std::printf("%d check(s) failed; pictures in %s\n", failures, qPrintable(outDir));
        return 1;
    }
    std::printf("all checks passed; pictures in %s\n", qPrintable(outDir));
    return 0;
}
