/*
 * Restores, shows, raises and activates a window, passing any token to Qt through the environment,
 * and can report each call on stderr.
 */
#include "window_activation.h"

#include <QGuiApplication>
#include <QWindow>

#include <cstdio>

namespace {

void reportRaisedIfAsked(const QByteArray& token) {
    if (qEnvironmentVariable("TUNECRATE_REPORT_RAISE") != QLatin1String("1"))
        return;
    const QByteArray line =
        token.isEmpty() ? QByteArrayLiteral("raised\n") : "raised token=" + token + '\n';
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

} // namespace

void bringWindowToFront(QWindow& window, const QByteArray& token) {
    // Qt's Wayland client activates with the token in XDG_ACTIVATION_TOKEN
    // (and clears it); elsewhere it means nothing.
    if (!token.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", token);
    // Clears only the minimised bit, so a window that was also maximised stays maximised.
    if (window.windowStates() & Qt::WindowMinimized)
        window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    // Comes after the token is in the environment, since the activation uses it.
    window.requestActivate();
    reportRaisedIfAsked(token);
}
