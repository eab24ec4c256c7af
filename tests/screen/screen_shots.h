#pragma once

// What the screenshot programs share: a tally of checks, the picture folder,
// a photograph of the settled window, and colour checks at known places.
//
// A picture is evidence for a person to look at; the checks only catch a
// screen that is plainly wrong.

#include "app_driver.h"

#include <QDir>
#include <QImage>
#include <QPointF>
#include <QQuickItem>
#include <QString>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace screen_shots {

// Failed checks so far; the program's exit status follows it.
inline int failures = 0;
// Where the pictures go (the program's first argument).
inline QString outDir;

inline void check(bool ok, const QString& what) {
    std::printf("  %s %s\n", ok ? "ok  " : "FAIL", qPrintable(what));
    if (!ok)
        ++failures;
}

inline bool near(QRgb a, QRgb b, int tolerance = 10) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

inline QString hex(QRgb c) {
    return QStringLiteral("#%1").arg(c & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// Waits for the window to settle (two alike grabs in a row) and saves it.
inline QImage shoot(AppDriver& app, const QString& name) {
    QImage last;
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(150);
        QImage now = app.window()->grabWindow();
        if (!last.isNull() && now == last)
            break;
        last = now;
    }
    last.save(QDir(outDir).filePath(name + QStringLiteral(".png")));
    std::printf("screenshot %s.png\n", qPrintable(name));
    return last;
}

inline void colourAt(const QImage& image, QPointF point, QRgb expected, const QString& what) {
    const QPoint p = point.toPoint();
    const QRgb got = image.pixel(p);
    check(near(got, expected),
          QStringLiteral("%1 at %2,%3 is %4 (got %5)")
              .arg(what)
              .arg(p.x())
              .arg(p.y())
              .arg(hex(expected), hex(got)));
}

inline QPointF centreOf(AppDriver& app, const QString& name) {
    QQuickItem* item = app.find(name);
    if (!item) {
        check(false, name + QStringLiteral(" is on screen"));
        return {};
    }
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

} // namespace screen_shots
