// The smallest Qt Quick program started the way the app starts (GUI
// application, Material style, a QML engine loading an ApplicationWindow of
// 1200 by 800 with a label and a button): the yardstick of bench_startup.
//
// With TUNECRATE_REPORT_FIRST_FRAME=1 it writes "first-frame <ms>" to stderr
// when its first frame is shown, in milliseconds since main() began, as the
// app does; with TUNECRATE_REPORT_STARTUP_PHASES=1 the phases the app shares
// with it (src/app/startup_phases.h): toolkit, qml, scene-graph, first-frame.
#include "startup_phases.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>
#include <memory>
#include <utility>

namespace {

constexpr char kMainQml[] = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    width: 1200
    height: 800
    visible: true
    title: "Start-up baseline"
    Material.theme: Material.Dark

    Column {
        anchors.centerIn: parent
        spacing: 20
        Label {
            text: "Start-up baseline"
        }
        Button {
            text: "Press"
        }
    }
}
)";

} // namespace

int main(int argc, char* argv[]) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    startup_phases::begin();
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    startup_phases::end("toolkit");

    QQmlApplicationEngine engine;
    engine.loadData(QByteArray(kMainQml));
    if (engine.rootObjects().isEmpty())
        return 1;
    startup_phases::end("qml");
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    startup_phases::endWindowPhases(window);
    if (window && qEnvironmentVariable("TUNECRATE_REPORT_FIRST_FRAME") == QLatin1String("1")) {
        auto shown = std::make_shared<bool>(false);
        QObject::connect(
            window,
            &QQuickWindow::frameSwapped,
            window,
            [shown, sinceMain] {
                if (!std::exchange(*shown, true))
                    std::fprintf(
                        stderr, "first-frame %lld\n", static_cast<long long>(sinceMain.elapsed()));
            },
            Qt::DirectConnection);
    }
    return QGuiApplication::exec();
}
