/*
 * Gives QML views guards for callbacks that may run late, an adapter for validators, and thin
 * forwards to layout and list functions in tc. The object keeps no state of its own: safeSetState
 * asks isAlive first, which reads the flag held by the view's LoomkitViewState. Only asValidator
 * needs the instance, to find the QML engine it belongs to.
 */
#include "loomkit.h"

#include "animation_info.h"
#include "core/util/lists.h"
#include "core/util/responsive_visibility.h"
#include "loomkit_view_state.h"

#include <QDebug>
#include <QJSEngine>

namespace tc::ui {

bool Loomkit::isAlive(QObject* view) {
    if (view == nullptr) {
        return false;
    }
    // A view with a state object is alive while that state says so (it turns
    // false when the view starts going away).
    if (auto* state = view->findChild<LoomkitViewState*>(QString(), Qt::FindDirectChildrenOnly)) {
        return state->isAlive();
    }
    return true;
}

bool Loomkit::safeSetState(QObject* view, const QJSValue& change) {
    if (!isAlive(view) || !change.isCallable()) {
        return false;
    }
    const QJSValue result = change.call();
    // An error thrown by the callback is logged, not passed on, and still counts as having run.
    if (result.isError()) {
        qWarning().noquote() << "safeSetState:" << result.toString();
    }
    return true;
}

QJSValue Loomkit::asValidator(const QJSValue& validator, const QJSValue& context) const {
    QJSEngine* engine = qjsEngine(this);
    if (!validator.isCallable() || engine == nullptr) {
        return QJSValue(QJSValue::UndefinedValue);
    }
    // A JavaScript factory makes the closure, which keeps both the validator and its context
    // reachable.
    QJSValue bind = engine->evaluate(
        QStringLiteral("(function (validator, context) {"
                       "    return function (text) { return validator(context, text); };"
                       "})"));
    return bind.call({validator, context});
}

void Loomkit::setupAnimations(const QVariantList& infos) {
    for (const QVariant& entry : infos) {
        auto* info = qobject_cast<AnimationInfo*>(entry.value<QObject*>());
        if (info != nullptr && info->trigger() == AnimationTrigger::OnActionTrigger) {
            info->createAnimation();
        }
    }
}

bool Loomkit::responsiveVisibility(qreal windowWidth, bool phone, bool tablet, bool desktop) {
    return tc::responsiveVisibility(windowWidth, phone, tablet, desktop);
}

QVariantList Loomkit::divide(const QVariantList& list, const QVariant& separator) {
    return tc::divide(list, separator);
}

QVariantList Loomkit::addToStart(const QVariantList& list, const QVariant& element) {
    return tc::addToStart(list, element);
}

QVariantList Loomkit::addToEnd(const QVariantList& list, const QVariant& element) {
    return tc::addToEnd(list, element);
}

QString Loomkit::textField(const QVariantMap& fields, const QString& key) {
    // The type is checked because toString would convert other values: a stored number 5 gives ""
    // here, not "5".
    const QVariant value = fields.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace tc::ui
