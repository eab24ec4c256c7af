#pragma once

#include "core/auth/auth_error.h"
#include "core/auth/auth_user.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <optional>
#include <utility>

namespace tc {

// The identity service: accounts, sign-in and the signed-in user.
//
// Every operation is asynchronous: it returns at once and later calls `done`
// once, on the thread of `context` and never before the operation returns. If
// `context` is destroyed first, `done` is not called. A null `context` means
// the service itself; an empty `done` means the caller does not want the result.
//
// Streams: authStateChanged reports the signed-in user (or none) after every
// sign-in and sign-out; idTokenChanged reports the signed-in user's identity
// token (or none) after the same events and after every token refresh. A
// listener that wants the current state first reads currentUser(), which is
// known as soon as the service exists (a persisted session is restored when
// the service is created). Both signals are emitted on the service's thread.
class IdentityService : public QObject {
    Q_OBJECT

public:
    template <typename T> using Callback = std::function<void(AuthResult<T>)>;

    using QObject::QObject;

    // The signed-in user, or none.
    virtual std::optional<AuthUser> currentUser() const = 0;

    // The signed-in user's identity token, as sent to the other hosted
    // services; fails with "no-current-user" when nobody is signed in.
    virtual void getIdToken(QObject* context, Callback<QString> done) = 0;

    // Signs in with an e-mail address and a password. The address is used
    // without leading and trailing white space; the password as given.
    virtual void signInWithEmailAndPassword(const QString& email,
                                            const QString& password,
                                            QObject* context,
                                            Callback<AuthUser> done) = 0;

    // Creates an account and signs the new user in.
    virtual void createUserWithEmailAndPassword(const QString& email,
                                                const QString& password,
                                                QObject* context,
                                                Callback<AuthUser> done) = 0;

    // Signs in with another provider's credential (see AuthCredential).
    virtual void signInWithCredential(const AuthCredential& credential,
                                      QObject* context,
                                      Callback<AuthUser> done) = 0;

    // Signs out of this service and forgets the persisted session.
    virtual void signOut(QObject* context, Callback<Done> done) = 0;

    // Sends a password-reset e-mail to the address as given.
    virtual void
    sendPasswordResetEmail(const QString& email, QObject* context, Callback<Done> done) = 0;

signals:
    void authStateChanged(const std::optional<tc::AuthUser>& user);
    void idTokenChanged(const std::optional<QString>& token);

protected:
    // Calls done(result) as the contract above says: queued, on context's
    // thread (this service's when context is null), skipped when context is gone.
    template <typename T> void deliver(QObject* context, Callback<T> done, AuthResult<T> result) {
        if (!done)
            return;
        QObject* target = context ? context : this;
        QMetaObject::invokeMethod(
            target,
            [done = std::move(done), result = std::move(result)]() { done(result); },
            Qt::QueuedConnection);
    }
};

} // namespace tc
