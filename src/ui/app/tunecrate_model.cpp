#include "tunecrate_model.h"

#include "core/auth/firebase_auth_manager.h"
#include "nav/app_state_notifier.h"
#include "nav/lk_router.h"

#include <QPointer>

namespace tc::ui {

void TunecrateModel::logOut() {
    auto* auth = FirebaseAuthManager::instance();
    if (!auth)
        return;
    auto& notifier = AppStateNotifier::instance();
    notifier.prepareAuthEvent();
    QPointer<TunecrateModel> self(this);
    auth->signOut(this, [self, &notifier](const AuthStatus& signedOut) {
        if (!signedOut)
            return; // still signed in: the screen stays
        notifier.clearRedirectLocation();
        auto& router = LKRouter::instance();
        router.goNamedAuth(
            QStringLiteral("SignIn"), self && !self->isDisposed(), router.fadeTransitionExtra(300));
    });
}

} // namespace tc::ui
