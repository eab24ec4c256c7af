#pragma once

// What the journey test uses to look at the window like a person does: the
// visible items by name or name prefix, their texts, the track rows by the
// title they show, and a photograph of the window after each step.

#include "app_driver.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>

namespace journey {

inline void collect(QQuickItem* item,
                    const std::function<bool(QQuickItem*)>& wanted,
                    std::vector<QQuickItem*>& out) {
    if (!item || !item->isVisible())
        return;
    if (wanted(item))
        out.push_back(item);
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        collect(child, wanted, out);
}

// The visible items under `root` whose object name starts with `prefix`,
// top to bottom on screen.
inline std::vector<QQuickItem*> visibleWithPrefix(QQuickItem* root, const QString& prefix) {
    std::vector<QQuickItem*> found;
    collect(
        root, [&](QQuickItem* i) { return i->objectName().startsWith(prefix); }, found);
    std::stable_sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF(0, 0)).y() < b->mapToScene(QPointF(0, 0)).y();
    });
    return found;
}

// The first visible item under `root` with exactly this object name.
inline QQuickItem* child(QQuickItem* root, const QString& name) {
    std::vector<QQuickItem*> found;
    collect(
        root, [&](QQuickItem* i) { return i->objectName() == name; }, found);
    return found.empty() ? nullptr : found.front();
}

inline QString textOf(QQuickItem* item) {
    return item ? item->property("text").toString() : QString();
}

// The visible item named `prefix`<id> whose descendant `labelName` shows
// `text` (a set by its name, a playlist row by its name, a track row by its
// player's title).
inline QQuickItem*
labelled(QQuickItem* root, const QString& prefix, const QString& labelName, const QString& text) {
    for (QQuickItem* item : visibleWithPrefix(root, prefix)) {
        if (textOf(child(item, labelName)) == text)
            return item;
    }
    return nullptr;
}

inline QQuickItem* trackRow(AppDriver& app, const QString& title) {
    return labelled(app.window()->contentItem(),
                    QStringLiteral("trackRow_"),
                    QStringLiteral("playerTitle"),
                    title);
}

inline QQuickItem* playlistRow(AppDriver& app, const QString& name) {
    return labelled(app.window()->contentItem(),
                    QStringLiteral("playlistRow_"),
                    QStringLiteral("playlistName"),
                    name);
}

inline QQuickItem* setEntry(AppDriver& app, const QString& name) {
    return labelled(
        app.window()->contentItem(), QStringLiteral("setEntry_"), QStringLiteral("setName"), name);
}

// The titles of the track rows, top to bottom.
inline QStringList trackTitles(AppDriver& app) {
    QStringList titles;
    for (QQuickItem* row :
         visibleWithPrefix(app.window()->contentItem(), QStringLiteral("trackRow_")))
        titles << textOf(child(row, QStringLiteral("playerTitle")));
    return titles;
}

inline QPoint centre(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// A left click at `item`'s centre, or at a point of it given as fractions of
// its size.
inline void clickAt(AppDriver& app, QQuickItem* item, double fx = 0.5, double fy = 0.5) {
    QVERIFY2(item, "nothing to click");
    const QPoint at = item->mapToScene(QPointF(item->width() * fx, item->height() * fy)).toPoint();
    QTest::mouseClick(app.window(), Qt::LeftButton, {}, at);
}

// Clicks into a text field and types, one key at a time.
inline void typeInto(AppDriver& app, QQuickItem* field, const QString& text) {
    QVERIFY2(field, "no field to type into");
    clickAt(app, field);
    QTRY_VERIFY(field->hasActiveFocus());
    for (const QChar c : text)
        QTest::keyClick(app.window(), c.toLatin1());
}

// A press, a walk of small moves and a release, as a hand drags.
inline void drag(AppDriver& app, QPoint start, QPoint end) {
    QQuickWindow* window = app.window();
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    const QPoint detour = start + QPoint(0, 20);
    for (int i = 1; i <= 25; ++i) {
        const QPoint p =
            i <= 5 ? start + (detour - start) * i / 5 : detour + (end - detour) * (i - 5) / 20;
        QMouseEvent move(
            QEvent::MouseMove, p, window->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window, &move);
        QTest::qWait(15);
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, end);
}

// Saves the window as `<folder>/<name>.png` once the scene has settled.
class Camera {
public:
    explicit Camera(QString folder) : m_folder(std::move(folder)) { QDir().mkpath(m_folder); }

    void shoot(AppDriver& app, const QString& name) {
        QTest::qWait(350); // animations of the step end
        const QImage image = app.window()->grabWindow();
        QVERIFY2(!image.isNull(), "the window could not be photographed");
        const QString file = QDir(m_folder).filePath(name + QStringLiteral(".png"));
        QVERIFY2(image.save(file), qPrintable(QStringLiteral("cannot write ") + file));
        m_shots << file;
    }
    const QStringList& shots() const { return m_shots; }

private:
    QString m_folder;
    QStringList m_shots;
};

} // namespace journey
