/*
 * Runs one measurement per process. runChildMode picks the mode, copies its arguments and keeps
 * the matching Qt application object on its stack while the mode runs. The window modes register
 * onFirstCompleteFrame before entering the event loop; its last callback then either quits at once
 * or goes on to a timed scroll that reports the frame intervals and quits. Failures found here go
 * out as an "error" line with exit code 1, and a timer bounds the event loop of each window mode.
 */
#include "child_modes.h"

#include "app_shell.h"
#include "frame_probe.h"
#include "plan.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStringList>
#include <QTimer>

#include <cstring>
#include <functional>

namespace main_screen_bench {

namespace {

// A child that has not reported within this time gives up.
constexpr int kChildTimeoutMs = 90'000;

// Lets live queries and animations that follow the first frame settle
// before a scroll starts.
constexpr int kSettleMs = 500;

// QString::number ignores the locale and writes a decimal point, so the comma is free to separate
// values: {16.6667, 8.3} becomes "16.667,8.300".
QString joined(const std::vector<double>& values) {
    QStringList parts;
    for (const double v : values)
        parts << QString::number(v, 'f', 3);
    return parts.join(QLatin1Char(','));
}

void giveUpAfterTimeout() {
    // The timer can fire only while an event loop runs, which includes the nested loop inside
    // timeScrolling.
    QTimer::singleShot(kChildTimeoutMs, qApp, [] {
        report("error", QStringLiteral("timed out"));
        QCoreApplication::exit(1);
    });
}

// Starts the app on `folder` as its main() does (without the splash's minimum
// time) and runs `then` on the GUI thread after the first complete frame of
// the main screen, which is reported as "main-frame <VmRSS KiB>".
int runApp(const QString& folder, std::function<void(QQuickWindow*)> then) {
    QGuiApplication::setApplicationName(QStringLiteral("Tunecrate"));
    QGuiApplication::setOrganizationName(QStringLiteral("tunecrate"));
    // Qt Quick Controls takes its style when its QML is first loaded, so this has to come before
    // AppShell::start.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    AppShellOptions options;
    options.splashMs = 0;
    auto shell = AppShell::start(pathsUnder(folder), options);
    if (!shell) {
        report("error", shell.error().message);
        return 1;
    }
    QQuickWindow* window = shell.value()->window();
    if (!window) {
        report("error", QStringLiteral("no window"));
        return 1;
    }
    // Memory is read in the swap callback, before `then` is queued, so scrolling started by `then`
    // does not count in the figure.
    onFirstCompleteFrame(
        window,
        [window] { return mainScreenComplete(window); },
        [] { report("main-frame", QString::number(residentKiB())); },
        [window, then] { then(window); });
    giveUpAfterTimeout();
    return QGuiApplication::exec();
}

// Waits kSettleMs, times the scrolling of `list` and ends the event loop.
void scrollThenQuit(QQuickWindow* window, QQuickItem* list) {
    // Callers pass the result of findVisible straight in, so a missing or hidden list arrives here
    // as null.
    if (!list) {
        report("error", QStringLiteral("the list to scroll is not on screen"));
        QCoreApplication::exit(1);
        return;
    }
    // With `window` as the context object, the pending call is dropped if the window is destroyed
    // first.
    QTimer::singleShot(kSettleMs, window, [window, list] {
        const auto intervals = timeScrolling(window, list);
        // Empty after a stall, and also when the list is too short to scroll past the warm-up
        // frames.
        if (intervals.empty()) {
            report("error", QStringLiteral("no frames while scrolling"));
            QCoreApplication::exit(1);
            return;
        }
        report("frames", joined(intervals));
        QCoreApplication::exit(0);
    });
}

// The rows are 1000 * 40 = 40000 pixels high in an 800 pixel window, which leaves 39200 pixels to
// scroll. runBaselineScroll finds the list by its objectName, so the two must match.
constexpr char kBaselineQml[] = R"(
import QtQuick
import QtQuick.Window

Window {
    width: 1200
    height: 800
    visible: true
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "white"

    ListView {
        objectName: "baselineList"
        anchors.fill: parent
        model: 1000
        delegate: Text {
            required property int index
            width: ListView.view.width
            height: 40
            leftPadding: 25
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 14
            text: "Row " + index
        }
    }
}
)";

} // namespace

tc::AppPaths pathsUnder(const QString& folder) {
    tc::AppPaths paths;
    // Only composes the paths, without creating or checking them: "/tmp/x" gives "/tmp/x/data" and
    // "/tmp/x/config".
    paths.dataDir = QDir(folder).filePath(QStringLiteral("data"));
    paths.configDir = QDir(folder).filePath(QStringLiteral("config"));
    paths.origin = tc::AppPaths::Origin::CommandLine;
    return paths;
}

int runOpen(const QString& folder) {
    return runApp(folder, [](QQuickWindow*) { QCoreApplication::exit(0); });
}

int runScroll(const QString& folder, const QString& list) {
    // Anything other than "sidebar", an empty string included, selects the track list.
    const QString name = list == QLatin1String("sidebar")
                             ? QStringLiteral("setAndPlaylistSidebarMenu")
                             : QStringLiteral("trackList");
    return runApp(folder, [name](QQuickWindow* window) {
        scrollThenQuit(window, findVisible(window->contentItem(), name));
    });
}

int runBaselineScroll() {
    QQmlApplicationEngine engine;
    engine.loadData(QByteArray(kBaselineQml));
    // rootObjects() is empty when the QML fails to load, and constFirst() must not be called on an
    // empty list.
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window) {
        report("error", QStringLiteral("the baseline window did not load"));
        return 1;
    }
    // There is no data to wait for, so the predicate holds at once and the first frame
    // synchronised after that check counts.
    onFirstCompleteFrame(
        window,
        [] { return true; },
        [] { report("first-frame", QString::number(residentKiB())); },
        [window] {
            scrollThenQuit(window,
                           findVisible(window->contentItem(), QStringLiteral("baselineList")));
        });
    giveUpAfterTimeout();
    return QGuiApplication::exec();
}

int runChildMode(int argc, char* argv[]) {
    if (argc < 2)
        return -1;
    const char* mode = argv[1];
    // Copied before the application object exists, because Qt removes the options it recognises
    // from argc and argv.
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString what = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (std::strcmp(mode, kModeSeed) == 0) {
        // Seeding shows no window, so a QCoreApplication is enough and this mode needs no display.
        QCoreApplication app(argc, argv);
        return runSeed(folder, what == QLatin1String("large"));
    }
    if (std::strcmp(mode, kModeOpen) == 0) {
        QGuiApplication app(argc, argv);
        return runOpen(folder);
    }
    if (std::strcmp(mode, kModeScroll) == 0) {
        QGuiApplication app(argc, argv);
        return runScroll(folder, what);
    }
    if (std::strcmp(mode, kModeBaseline) == 0) {
        QGuiApplication app(argc, argv);
        return runBaselineScroll();
    }
    return -1;
}

} // namespace main_screen_bench
