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

    // Whether a part of the layout shows at this window width: below 479 the
    // `phone` value, below 767 the `tablet` value, below 991 always, from 991
    // on the `desktop` value.
    Q_INVOKABLE static bool responsiveVisibility(qreal windowWidth,
                                                 bool phone = true,
                                                 bool tablet = true,
                                                 bool desktop = true);
    // The text under `key` of a document's fields (LiveDocument.fields), or ""
    // when it is absent or not text. Bindings that call it with the fields
    // follow every new snapshot.
    Q_INVOKABLE static QString textField(const QVariantMap& fields, const QString& key);
    // The list helpers for views: `separator` between every two neighbours,
    // or one element added at the start or the end.
    Q_INVOKABLE static QVariantList divide(const QVariantList& list, const QVariant& separator);
    Q_INVOKABLE static QVariantList addToStart(const QVariantList& list, const QVariant& element);
    Q_INVOKABLE static QVariantList addToEnd(const QVariantList& list, const QVariant& element);
};

} // namespace tc::ui
