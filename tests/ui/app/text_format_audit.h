#pragma once

// Walks every item of a running window (pages, dialogs, drawers, popups and
// tooltips, list rows and what Loaders made) and lists the text items that
// would read their text as markup: a QML Text, Label, TextEdit or TextArea
// whose format is not plain. Rich, styled, markdown and automatic formats
// interpret tags, entities and images, so a name such as
// `<img src="http://...">` would be fetched and drawn instead of read.
//
// - Every text item of the app's own QML, or made without QML (in C++), must
//   be plain, whatever it shows today: a label that shows a fixed word now
//   may show a name tomorrow.
// - Text items inside Qt's own controls (a button's label, a field's
//   placeholder) are theirs to format; they must only never show `userText`
//   (what the test typed or stored) unless they are plain.
// - `renderers` names (by object name) the few items that render markdown on
//   purpose, through the app's one renderer, and the search popup's note
//   line, whose rich text only underlines the term in a note escaped whole.

#include <QMetaObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace text_audit {

// Where the item was declared: the file of its QML context ("" for an item
// made in C++).
inline QString declaredIn(const QObject* item) {
    const QQmlContext* context = qmlContext(item);
    return context ? context->baseUrl().toString() : QString();
}

inline bool isTextItem(const QObject* item) {
    return item->inherits("QQuickText") || item->inherits("QQuickTextEdit");
}

// Both Text and TextEdit number their plain format 0.
inline bool isPlain(const QObject* item) {
    return item->property("textFormat").toInt() == 0;
}

// The item's place in the tree, by the object names above it.
inline QString where(const QQuickItem* item) {
    QStringList names;
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (!at->objectName().isEmpty())
            names.prepend(at->objectName());
    }
    return names.join(QLatin1String(" > "));
}

inline QString describe(const QQuickItem* item) {
    const QString text = item->property("text").toString();
    return QStringLiteral("%1 \"%2\" (format %3, in %4, declared in %5)")
        .arg(QString::fromLatin1(item->metaObject()->className()),
             text.left(60),
             QString::number(item->property("textFormat").toInt()),
             where(item),
             declaredIn(item).isEmpty() ? QStringLiteral("C++") : declaredIn(item));
}

// The text items of `window` that are not plain and should be, one line each.
inline QStringList markupTexts(QQuickWindow* window,
                               const QStringList& userText,
                               const QStringList& renderers = {
                                   QStringLiteral("searchResultLabel"),
                                   QStringLiteral("searchNoteLine")}) {
    QStringList found;
    if (!window)
        return {QStringLiteral("no window")};
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (isTextItem(item) && !isPlain(item) && !renderers.contains(item->objectName())) {
            const QString file = declaredIn(item);
            const bool ours = file.isEmpty() ? !item->parentItem() ||
                                                   !item->parentItem()->inherits("QQuickIconLabel")
                                             : file.startsWith(QLatin1String("qrc:/Tunecrate/"));
            const QString text = item->property("text").toString();
            const bool showsUserText =
                std::any_of(userText.begin(), userText.end(), [&](const QString& typed) {
                    return !typed.isEmpty() && text.contains(typed);
                });
            if (ours || showsUserText)
                found << describe(item);
        }
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(window->contentItem());
    return found;
}

} // namespace text_audit
