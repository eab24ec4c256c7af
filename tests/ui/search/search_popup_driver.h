#pragma once

// Drives the search popup of the running app as a user does: types a term
// into the sidebar's search field, waits for the popup and its answers,
// finds a hit's label by its result code ("S0", "P1", "T2") and clicks a link
// inside a label.

#include "app_driver.h"
#include "main_screen_support.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <optional>

namespace search_test {

// Types `term` as the search field's text and waits for its popup.
inline QQuickItem* openPopup(AppDriver& app, const QString& term) {
    QQuickItem* field = app.find(QStringLiteral("searchField"));
    if (!field)
        return nullptr;
    field->forceActiveFocus();
    field->setProperty("text", term);
    if (!app.waitForVisible(QStringLiteral("searchResultsWidget")))
        return nullptr;
    return app.find(QStringLiteral("searchResultsWidget"));
}

// The popup's model, once every section has answered and the new rows have
// been laid out.
inline QObject* answeredResults(QQuickItem* popup) {
    QObject* results = popup ? popup->property("results").value<QObject*>() : nullptr;
    if (!results)
        return nullptr;
    const bool answered = QTest::qWaitFor(
        [&] {
            return !results->property("isSearchingSets").toBool() &&
                   !results->property("isSearchingPlaylists").toBool() &&
                   !results->property("isSearchingTracks").toBool() &&
                   !results->property("isSearchingNotes").toBool();
        },
        5000);
    return answered && main_screen::framesDrawn(popup->window()) ? results : nullptr;
}

// The row of the hit with result code `code`, and its label.
inline QQuickItem* hitRow(AppDriver& app, const QString& code) {
    return app.find(QStringLiteral("searchHit_") + code);
}
inline QQuickItem* hitLabel(AppDriver& app, const QString& code) {
    const auto labels =
        main_screen::visibleItems(hitRow(app, code), QStringLiteral("searchResultLabel"));
    return labels.isEmpty() ? nullptr : labels.first();
}

// A point of `label` (a hit's name) where its text links to `href`, in the
// label's coordinates; none when no point does.
inline std::optional<QPointF> linkPoint(QQuickItem* label, const QString& href) {
    for (int y = 1; y < label->height(); y += 2) {
        for (int x = 1; x < label->width(); x += 2) {
            QString at;
            QMetaObject::invokeMethod(
                label, "linkAt", Q_RETURN_ARG(QString, at), Q_ARG(qreal, x), Q_ARG(qreal, y));
            if (at == href)
                return QPointF(x, y);
        }
    }
    return std::nullopt;
}

// Clicks the point of `label` where its text links to `href`.
inline bool clickLink(AppDriver& app, QQuickItem* label, const QString& href) {
    const auto at = linkPoint(label, href);
    if (at)
        QTest::mouseClick(app.window(), Qt::LeftButton, {}, label->mapToScene(*at).toPoint());
    return at.has_value();
}

} // namespace search_test
