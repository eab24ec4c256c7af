/*
 * Creates an account and fills in its user document in two chained steps, opening the main screen
 * only after both have succeeded. The account request takes just the address and password, so the
 * name has to follow in a separate store update once the new uid is known. Each step's callback
 * checks that the model still exists before going on.
 */
#include "sign_up_model.h"

#include "core/auth/firebase_auth_manager.h"
#include "core/records/users_record.h"
#include "nav/app_state_notifier.h"
#include "nav/lk_router.h"
#include "snackbar/snack_bar_controller.h"

#include <QDebug>
#include <QPointer>

namespace tc::ui {

void SignUpModel::signUp() {
    setIsLoading(true);
    afterSomeTimeHideLoading();
    AppStateNotifier::instance().prepareAuthEvent();
    // Compared before the auth manager is used, so a mismatch creates no account. "Loading..."
    // then stays until the timer started above ends it.
    if (m_password != m_confirm) {
        showSnackBar(QStringLiteral("Passwords don't match!"));
        return;
    }
    auto* auth = FirebaseAuthManager::instance();
    if (!auth) {
        qWarning() << "Sign-up without an identity service";
        return;
    }
    // Both callbacks can run after the screen has closed. If the model goes before the account
    // answer arrives, the document update is not sent either.
    QPointer<SignUpModel> self(this);
    // The name and address as typed when the button was pressed.
    const QString name = m_name;
    const QString email = m_email;
    auth->createAccountWithEmail(
        SnackBarController::instance(),
        email,
        m_password,
        this,
        [self, auth, name, email](const Result<std::optional<TunecrateFirebaseUser>>& user) {
            // A result without an error can still lack a user at either level, and the uid below
            // needs both.
            if (!self || !user || !user.value() || !user.value()->user())
                return;
            const QString uid = user.value()->user()->uid;
            UsersRecordData fields;
            fields.displayName = name;
            fields.email = email;
            // Navigation waits for this write, so the name and address are stored before the main
            // screen opens.
            auth->store().update(UsersRecord::collection().document(uid),
                                 createUsersRecordData(fields),
                                 self,
                                 [self](const Status& written) {
                                     // A failed write leaves the screen as it is.
                                     if (!self || !written)
                                         return;
                                     self->setIsLoading(false);
                                     LKRouter::instance().goNamedAuth(QStringLiteral("Tunecrate"),
                                                                      self->mounted());
                                 });
        });
}

} // namespace tc::ui
