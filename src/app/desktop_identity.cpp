/*
 * Gives the windows one id as both desktop file name and theme icon name.
 */
#include "desktop_identity.h"

#include <QGuiApplication>
#include <QIcon>

void applyDesktopIdentity() {
    QGuiApplication::setDesktopFileName(kDesktopAppId);
    QGuiApplication::setWindowIcon(
        QIcon::fromTheme(kDesktopAppId, QIcon(QStringLiteral(":/assets/images/Icon.png"))));
}
