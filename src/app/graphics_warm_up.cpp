#include "graphics_warm_up.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <thread>
#include <utility>

namespace graphics_warm_up {
namespace {

std::thread& worker() {
    static std::thread thread;
    return thread;
}

bool& started() {
    static bool once = false;
    return once;
}

} // namespace

void start() {
    if (std::exchange(started(), true) || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // Only when Qt Quick will draw with OpenGL (not when told to use the
    // software renderer or another graphics API). Asking also sets up Qt's
    // OpenGL integration for the display here, on the GUI thread.
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL)
        return;
    worker() = std::thread([] {
        // Making a context loads the driver for the display; the context
        // itself is not needed.
        QOpenGLContext context;
        context.create();
    });
}

void finish() {
    if (worker().joinable())
        worker().join();
}

} // namespace graphics_warm_up
