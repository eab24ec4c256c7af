#pragma once

// Helpers for the track dialog tests: the demos playlist and its tracks in
// the store, how the dialogs are opened, and the reorder list as a user sees
// it and drags it.

#include "app_driver.h"
#include "dialog_test_support.h"
#include "library_seed.h"

#include <QMap>
#include <QQuickItem>
#include <QTest>

#include <algorithm>

namespace track_dialogs {

using dialog_test::commit;
using dialog_test::read;
using tc::DocumentReference;
using tc::Value;
using tc::ValueMap;

inline const QString kEditFile = QStringLiteral("tracks/EditTrackWidget.qml");
inline const QString kReorderFile = QStringLiteral("tracks/ReorderTracksWidget.qml");
inline const QString kPlaylistId = QStringLiteral("demos");

inline DocumentReference playlist() {
    return DocumentReference(QStringLiteral("playlists/") + kPlaylistId);
}

inline DocumentReference trackRef(const QString& id) {
    return DocumentReference(QStringLiteral("tracks/") + id);
}

// A track of the signed-in user in the demos playlist; `fields` adds or
// replaces fields.
// The demos playlist ("Demos", in the crate set), made once.
inline void ensureDemos() {
    if (read(playlist()))
        return;
    dialog_test::ensureCrate();
    dialog_test::seed(QStringLiteral("playlists"),
                      kPlaylistId,
                      {{QStringLiteral("playlist_name"), QStringLiteral("Demos")},
                       {QStringLiteral("set_ref"), DocumentReference(dialog_test::crate)}});
}

inline DocumentReference seedTrack(const QString& id, const ValueMap& fields) {
    ValueMap data = library_seed::trackData(playlist(), id.toUpper(), -10.0);
    for (const auto& [key, value] : fields)
        data.insert(key, value);
    // The playlist comes first: the rules make a track only in a playlist its
    // maker may write.
    const DocumentReference list = data.value(QStringLiteral("playlist_ref")).toReference();
    if (list == playlist())
        ensureDemos();
    else
        library_seed::ensurePlaylist(list);
    tc::WriteBatch batch;
    batch.set(trackRef(id), std::move(data));
    const tc::Status written = commit(std::move(batch));
    if (!written)
        qWarning().noquote() << written.error().toString();
    return trackRef(id);
}

// The options the main screen and the track rows open the dialogs with.
inline QVariantMap editOptions() {
    return {{QStringLiteral("dismissible"), true}};
}
inline QVariantMap reorderOptions() {
    return {{QStringLiteral("dismissible"), false}};
}

// The stored order of each track, by id.
inline QMap<QString, Value> storedOrders(const QStringList& ids) {
    QMap<QString, Value> orders;
    for (const QString& id : ids) {
        const auto snapshot = read(trackRef(id));
        orders.insert(id, snapshot ? snapshot->data.value(QStringLiteral("order")) : Value());
    }
    return orders;
}

// The names the reorder list shows, top to bottom.
inline QStringList shownNames(AppDriver& app) {
    QQuickItem* list = app.find(QStringLiteral("reorderTrackList"));
    if (list == nullptr)
        return {QStringLiteral("<no list>")};
    QList<QQuickItem*> rows;
    const QList<QQuickItem*> children =
        list->property("contentItem").value<QQuickItem*>()->childItems();
    for (QQuickItem* child : children) {
        if (child->objectName().startsWith(QLatin1String("reorderTrackItem_")) &&
            child->isVisible())
            rows << child;
    }
    std::sort(
        rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    QStringList names;
    for (QQuickItem* row : rows)
        names << row->property("name").toString();
    return names;
}

// A user dragging the handle of row `from` to the middle of row `to`, with
// real mouse events.
inline void dragRow(AppDriver& app, int from, int to) {
    QQuickItem* handle = app.find(QStringLiteral("reorderTrackDragHandle_%1").arg(from));
    QQuickItem* target = app.find(QStringLiteral("reorderTrackItem_%1").arg(to));
    QVERIFY(handle && target);
    const QPoint start =
        handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    const QPoint end(start.x(), target->mapToScene(QPointF(0, target->height() / 2)).toPoint().y());
    QQuickWindow* window = app.window();
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    // A short way down first, so that a drop in place is a drag too.
    const QPoint detour = start + QPoint(0, 20);
    for (int i = 1; i <= 25; ++i) {
        const QPoint p =
            i <= 5 ? start + (detour - start) * i / 5 : detour + (end - detour) * (i - 5) / 20;
        QMouseEvent move(
            QEvent::MouseMove, p, window->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(window, &move);
        QTest::qWait(10);
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, end);
}

inline bool reorderingShown(AppDriver& app) {
    QQuickItem* text = app.find(QStringLiteral("reorderTracksReorderingText"));
    return text != nullptr && text->opacity() > 0;
}

} // namespace track_dialogs
