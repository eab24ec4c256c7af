#pragma once

// Loads the OpenGL driver on a worker thread while start-up goes on. On the
// X11 desktops the app runs on, Qt Quick loads the driver (for Mesa: its
// LLVM-based rasteriser too, tens of milliseconds) on the GUI thread when the
// first window is made; done ahead, that time runs beside the opening of the
// services, the fonts and the QML types instead of before the first frame.
//
// Only on the "xcb" platform, where a context may be made on any thread, and
// only when Qt Quick is to draw with OpenGL; otherwise both calls do nothing.
namespace graphics_warm_up {

// Starts the worker; call once the QGuiApplication exists. Later calls do
// nothing.
void start();

// Waits for the worker; call before the first window is made (Qt's own
// check of the driver must not run beside it). Does nothing if start() was
// not called or the worker has finished.
void finish();

} // namespace graphics_warm_up
