#include "loomkit.h"

#include "loomkit_view_state.h"

#include <QDebug>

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
    if (result.isError()) {
        qWarning().noquote() << "safeSetState:" << result.toString();
    }
    return true;
}

} // namespace tc::ui
