#pragma once

#include <QByteArray>

class QWindow;

// Brings `window` to the front: un-minimised, shown, raised and activated.
// What a later start on the same data folder asks of the running app, and
// what the desktop's media controls' Raise does. `token` is the requester's
// xdg-activation token, if any (a Wayland compositor moves the focus only
// with one).
//
// With TUNECRATE_REPORT_RAISE=1 it writes "raised" to stderr each time,
// followed by " token=<token>" when there was a token (for tests).
void bringWindowToFront(QWindow& window, const QByteArray& token = {});
