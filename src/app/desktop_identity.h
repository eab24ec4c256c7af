#pragma once

#include <QString>

// The app's identity on the desktop: the id that names its desktop entry
// (<id>.desktop), its icon and its AppStream metadata (packaging/).
inline const QString kDesktopAppId = QStringLiteral("org.tunecrate.Tunecrate");

// Tells the toolkit which desktop entry the windows belong to (the Wayland app
// id), and sets the window icon: the installed theme icon, else the bundled one.
// Call after the application object exists.
void applyDesktopIdentity();
