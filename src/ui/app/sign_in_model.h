#pragma once

#include "account_model_base.h"
#include "core/values/error.h"

#include <QString>

namespace tc::ui {

// The sign-in screen's state and actions. The two text properties are the
// fields' text controllers: the fields write them as the user types.
class SignInModel : public AccountModelBase {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString emailLogInText MEMBER m_email NOTIFY emailLogInTextChanged)
    Q_PROPERTY(QString passwordLogInText MEMBER m_password NOTIFY passwordLogInTextChanged)
    Q_PROPERTY(
        bool passwordLogInVisibility MEMBER m_passwordVisible NOTIFY passwordLogInVisibilityChanged)

public:
    using AccountModelBase::AccountModelBase;

    // After the screen's first frame: dark mode on (and saved), no playlist
    // selected (and saved).
    Q_INVOKABLE void onFirstFrame();
    // "Log In" (button or Enter in the password field). No check runs first:
    // the identity service answers for empty fields.
    Q_INVOKABLE void logIn();
    // The Google button. A failure of the Google client itself (a sign-in
    // cancelled in the browser, no answer in time, Google not configured or
    // not reachable) is shown as a snack bar: the cancel as its sentence,
    // any other as "Error: " and the sentence.
    Q_INVOKABLE void signInWithGoogle();
    // "Forgot Password?": "Email required!" for an empty field, else the
    // reset e-mail for the address as typed.
    Q_INVOKABLE void forgotPassword();

signals:
    void emailLogInTextChanged();
    void passwordLogInTextChanged();
    void passwordLogInVisibilityChanged();

private:
    static void showGoogleFailure(const Error& failure);

    QString m_email;
    QString m_password;
    bool m_passwordVisible = false;
};

} // namespace tc::ui
