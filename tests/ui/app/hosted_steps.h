#pragma once

// Steps of the hosted UI tests, done as a user does them: a set and its
// playlists through their dialogs, a playlist opened from the sidebar, and
// what a track row's player shows. Each fails the running test (QVERIFY) and
// waits generously: the emulators and the player share a loaded machine.

#include "app_driver.h"
#include "journey_support.h"

#include <QTest>

#include <utility>

namespace hosted_steps {

using namespace journey;

constexpr int kSlowMs = 30'000;

// Waits until `item` stops moving (a dialog opening, a list making room for
// a new row).
inline void settle(QQuickItem* item) {
    QVERIFY(item);
    QPointF last(-1, -1);
    (void)QTest::qWaitFor(
        [&] {
            const QPointF now = item->mapToScene(QPointF(0, 0));
            QTest::qWait(150);
            return std::exchange(last, now) == now;
        },
        5000);
}

inline void createSet(AppDriver& app, const QString& name) {
    app.click(QStringLiteral("newSetButton"));
    QVERIFY(app.waitForVisible(QStringLiteral("newSetWidget")));
    settle(app.find(QStringLiteral("newSetNameField")));
    typeInto(app, app.find(QStringLiteral("newSetNameField")), name);
    app.click(QStringLiteral("newSetCreateButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!app.find(QStringLiteral("newSetWidget")), kSlowMs);
    QTRY_VERIFY_WITH_TIMEOUT(setEntry(app, name), kSlowMs);
}

// Opens the set in the sidebar when its playlists are folded away.
inline void showPlaylistsOf(AppDriver& app, const QString& set) {
    QTRY_VERIFY_WITH_TIMEOUT(setEntry(app, set), kSlowMs);
    if (!child(setEntry(app, set), QStringLiteral("setBody")))
        clickAt(app, child(setEntry(app, set), QStringLiteral("expandArrow")));
    QTRY_VERIFY(child(setEntry(app, set), QStringLiteral("setBody")));
}

inline void createPlaylist(AppDriver& app, const QString& set, const QString& name) {
    QQuickItem* entry = setEntry(app, set);
    QVERIFY(entry);
    clickAt(app, child(entry, QStringLiteral("addPlaylistButton")));
    QVERIFY(app.waitForVisible(QStringLiteral("newPlaylistWidget")));
    settle(app.find(QStringLiteral("newPlaylistNameField")));
    typeInto(app, app.find(QStringLiteral("newPlaylistNameField")), name);
    app.click(QStringLiteral("newPlaylistCreateButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!app.find(QStringLiteral("newPlaylistWidget")), kSlowMs);
    showPlaylistsOf(app, set);
    QTRY_VERIFY_WITH_TIMEOUT(playlistRow(app, name), kSlowMs);
}

inline void openPlaylist(AppDriver& app, const QString& name) {
    QTRY_VERIFY_WITH_TIMEOUT(playlistRow(app, name), kSlowMs);
    settle(playlistRow(app, name));
    clickAt(app, playlistRow(app, name));
    QTRY_COMPARE(textOf(app.find(QStringLiteral("breadcrumbPlaylistName"))), name);
}

// The player card of a track row.
inline QQuickItem* playerCard(AppDriver& app, const QString& title) {
    QQuickItem* row = trackRow(app, title);
    const auto cards =
        row ? visibleWithPrefix(row, QStringLiteral("audioPlayer_")) : std::vector<QQuickItem*>{};
    return cards.empty() ? nullptr : cards.front();
}

inline bool playing(AppDriver& app, const QString& title) {
    QQuickItem* card = playerCard(app, title);
    return card && card->property("playing").toBool();
}

// The play position the row's player shows, in ms (-1 without a player).
inline qint64 position(AppDriver& app, const QString& title) {
    QQuickItem* card = playerCard(app, title);
    QObject* model = card ? card->property("model").value<QObject*>() : nullptr;
    return model ? model->property("position").toLongLong() : -1;
}

} // namespace hosted_steps
