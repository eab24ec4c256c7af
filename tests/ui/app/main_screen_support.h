#pragma once

// What the main-screen tests share: Ann signed up on a fresh app, the texts a
// user reads in a list, the stored preferences, and a drag with real mouse
// events.

#include "app_driver.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <functional>

namespace main_screen {

// A fresh app with Ann signed up and on the main screen.
inline bool signedUp(AppDriver& app) {
    if (!app.startAndSettle())
        return false;
    app.signUpThroughScreens(QStringLiteral("Ann Example"),
                             QStringLiteral("ann@example.com"),
                             QStringLiteral("correct horse"));
    return !QTest::currentTestFailed() && app.waitForVisible(QStringLiteral("tunecrateWidget"));
}

// The visible items named `name` under `root`, top to bottom.
inline QList<QQuickItem*> visibleItems(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item || !item->isVisible())
            return;
        if (item->objectName() == name)
            found << item;
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(root);
    std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    return found;
}

// The texts of the visible items named `name`, top to bottom.
inline QStringList visibleTexts(QQuickItem* root, const QString& name) {
    QStringList texts;
    for (QQuickItem* item : visibleItems(root, name))
        texts << item->property("text").toString();
    return texts;
}

inline QVariantMap storedPreferences(const AppDriver& app) {
    QFile file(QDir(app.dataDir()).filePath(QStringLiteral("config/preferences.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().toVariantMap();
}

// A user dragging `from` onto `to`, with real mouse events.
inline void dragItemTo(QQuickWindow* window, QQuickItem* from, QQuickItem* to) {
    const QPoint start = from->mapToScene(QPointF(from->width() / 2, from->height() / 2)).toPoint();
    const QPoint end = to->mapToScene(QPointF(to->width() / 2, to->height() / 2)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    for (int i = 1; i <= 20; ++i) {
        const QPoint p = start + (end - start) * i / 20;
        QMouseEvent move(
            QEvent::MouseMove, p, window->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window, &move);
        QTest::qWait(10);
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, end);
}

// Waits until the window has drawn `count` more frames, so that what was
// just made is also laid out (a column places its rows when it polishes).
inline bool framesDrawn(QQuickWindow* window, int count = 2) {
    int frames = 0;
    const auto counting =
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; });
    window->update();
    const bool drawn = QTest::qWaitFor(
        [&] {
            if (frames < count)
                window->update();
            return frames >= count;
        },
        5000);
    QObject::disconnect(counting);
    return drawn;
}

// A double click at the centre of `item`, as a user makes it.
inline void doubleClick(QQuickWindow* window, QQuickItem* item) {
    const QPoint centre =
        item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseDClick(window, Qt::LeftButton, {}, centre);
}

} // namespace main_screen
