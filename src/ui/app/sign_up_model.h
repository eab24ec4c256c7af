#pragma once

#include "account_model_base.h"

#include <QString>

namespace tc::ui {

// The sign-up screen's state and actions; the text properties are the four
// fields' text controllers.
class SignUpModel : public AccountModelBase {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString nameSignUpText MEMBER m_name NOTIFY nameSignUpTextChanged)
    Q_PROPERTY(QString emailSignUpText MEMBER m_email NOTIFY emailSignUpTextChanged)
    Q_PROPERTY(QString passwordSignUpText MEMBER m_password NOTIFY passwordSignUpTextChanged)
    Q_PROPERTY(
        QString passwordConfirmSignUpText MEMBER m_confirm NOTIFY passwordConfirmSignUpTextChanged)
    Q_PROPERTY(bool passwordSignUpVisibility MEMBER m_passwordVisible NOTIFY
                   passwordSignUpVisibilityChanged)
    Q_PROPERTY(bool passwordConfirmSignUpVisibility MEMBER m_confirmVisible NOTIFY
                   passwordConfirmSignUpVisibilityChanged)

public:
    using AccountModelBase::AccountModelBase;

    // "Sign Up" (button or Enter in "Confirm Password"): different passwords
    // stop with "Passwords don't match!" before anything is sent; a new
    // account gets the typed name and e-mail in its user document, then the
    // main screen opens.
    Q_INVOKABLE void signUp();

signals:
    void nameSignUpTextChanged();
    void emailSignUpTextChanged();
    void passwordSignUpTextChanged();
    void passwordConfirmSignUpTextChanged();
    void passwordSignUpVisibilityChanged();
    void passwordConfirmSignUpVisibilityChanged();

private:
    QString m_name;
    QString m_email;
    QString m_password;
    QString m_confirm;
    bool m_passwordVisible = false;
    bool m_confirmVisible = false;
};

} // namespace tc::ui
