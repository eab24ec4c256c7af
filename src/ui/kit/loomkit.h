#pragma once

#include <QJSValue>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// Small helpers for QML views, as the singleton `Loomkit`.
class Loomkit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Loomkit(QObject* parent = nullptr) : QObject(parent) {}

    // Whether `view` is still on screen. Asynchronous code captures the view
    // (`const self = root`) and asks before touching it: a view that has been
    // destroyed arrives here as null. A view whose LoomkitViewState has gone
    // counts as gone too.
    Q_INVOKABLE static bool isAlive(QObject* view);
    // Runs `change` only when `view` is still on screen; otherwise drops it
    // silently. Returns whether it ran.
    Q_INVOKABLE static bool safeSetState(QObject* view, const QJSValue& change);
};

} // namespace tc::ui
