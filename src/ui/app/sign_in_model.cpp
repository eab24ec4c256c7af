/*
 * Runs the sign-in screen's actions: e-mail sign-in, Google sign-in and password reset. Both
 * sign-ins call prepareAuthEvent before they start the request, and their callbacks send LKRouter
 * to the "Tunecrate" route once a user is there. The e-mail and password are whatever the QML
 * fields last wrote into the model. A reply can come after the screen has gone, so both sign-in
 * callbacks reach the model through a QPointer.
 */
#include "sign_in_model.h"

#include "core/app/lk_app_state.h"
#include "core/auth/firebase_auth_manager.h"
#include "my_app.h"
#include "nav/app_state_notifier.h"
#include "nav/lk_router.h"
#include "snackbar/snack_bar_controller.h"

#include <QDebug>
#include <QPointer>

namespace tc::ui {

void SignInModel::onFirstFrame() {
    MyApp::instance().setDarkModeSetting(LoomkitTheme::ThemeMode::Dark);
    auto& state = LKAppState::instance();
    state.setCurrentSelectedPlaylistDocID(QString());
    state.update();
}

void SignInModel::logIn() {
    setIsLoading(true);
    // The paths below that end without a user do not reset isLoading themselves, so this call has
    // to come before the first return.
    afterSomeTimeHideLoading();
    auto* auth = FirebaseAuthManager::instance();
    if (!auth) {
        qWarning() << "Sign-in without an identity service";
        return;
    }
    AppStateNotifier::instance().prepareAuthEvent();
    QPointer<SignInModel> self(this);
    auth->signInWithEmail(SnackBarController::instance(),
                          m_email,
                          m_password,
                          this,
                          [self](const Result<std::optional<TunecrateFirebaseUser>>& user) {
                              // A successful result can still hold no user. The failure test comes
                              // before value(), which is there to be read only on success.
                              if (!self || !user || !user.value())
                                  return;
                              self->setIsLoading(false);
                              LKRouter::instance().goNamedAuth(QStringLiteral("Tunecrate"),
                                                               self->mounted());
                          });
}

void SignInModel::showGoogleFailure(const Error& failure) {
    // The identity service's failures are shown by the sign-in layer; these
    // are the Google client's (and the user document's).
    showSnackBar(failure.code == ErrorCode::Cancelled
                     ? failure.message
                     : QStringLiteral("Error: ") + failure.message);
}

void SignInModel::signInWithGoogle() {
    auto* auth = FirebaseAuthManager::instance();
    if (!auth)
        return;
    AppStateNotifier::instance().prepareAuthEvent();
    QPointer<SignInModel> self(this);
    auth->signInWithGoogle(SnackBarController::instance(),
                           this,
                           [self](const Result<std::optional<TunecrateFirebaseUser>>& user) {
                               if (!self)
                                   return;
                               // Unlike logIn, this callback shows the failure itself. A success
                               // without a user is a separate case: it ends quietly and the screen
                               // stays.
                               if (!user) {
                                   showGoogleFailure(user.error());
                                   return;
                               }
                               if (!user.value())
                                   return;
                               LKRouter::instance().goNamedAuth(QStringLiteral("Tunecrate"),
                                                                self->mounted());
                           });
}

void SignInModel::forgotPassword() {
    auto& messages = SnackBarController::instance();
    // Only emptiness is tested: a text such as "abc" goes on to resetPassword unchanged.
    if (m_email.isEmpty()) {
        showSnackBar(QStringLiteral("Email required!"));
        return;
    }
    if (auto* auth = FirebaseAuthManager::instance())
        auth->resetPassword(messages, m_email, this, [] {});
}

} // namespace tc::ui
