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

    // Turns a model's validator of the form (context, text) -> error text or
    // null into a field's validator (text) -> error text or null, bound to
    // `context`. An absent (non-callable) validator stays absent (undefined).
    Q_INVOKABLE QJSValue asValidator(const QJSValue& validator, const QJSValue& context) const;

    // Makes the controllers of the given AnimationInfos whose trigger is
    // OnActionTrigger (a view calls it once, when it is created, so its
    // screen can start them later).
    Q_INVOKABLE static void setupAnimations(const QVariantList& infos);
};

} // namespace tc::ui
