#pragma once

#include "core/auth/google_sign_in_client.h"
#include "core/auth/identity_service.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>

#include <optional>
#include <vector>

namespace tc::auth_test {

// An identity service whose answers the test sets, and which reports sign-ins
// and sign-outs when the test says so. Answers arrive asynchronously, as from
// a real service: the user is signed in (and reported) before the callback runs.
class FakeIdentityService final : public IdentityService {
public:
    struct Call {
        QString operation;
        QString email;
        QString password;
        std::optional<AuthCredential> credential;
    };

    // The answer of every sign-in and account creation.
    std::optional<AuthResult<AuthUser>> signInAnswer;
    // Succeeds unless a test says otherwise, unlike signInAnswer, which yields an "internal-error"
    // failure while it is unset.
    AuthStatus resetAnswer = Done{};
    std::vector<Call> calls;

    // Makes user the current one and reports it on both streams.
    void report(const std::optional<AuthUser>& user) {
        // Stored before the signals go out, so that a slot asking currentUser() or getIdToken()
        // gets the new user and not the previous one.
        m_user = user;
        emit authStateChanged(user);
        emit idTokenChanged(user ? std::optional<QString>(tokenOf(*user)) : std::nullopt);
    }
    // Makes user the current one without reporting it (the state at start-up).
    void startAs(const std::optional<AuthUser>& user) { m_user = user; }
    // Derived from the uid alone, so a test can compute the token it expects: uid "U1" gives
    // "token-U1".
    static QString tokenOf(const AuthUser& user) { return QStringLiteral("token-") + user.uid; }

    std::optional<AuthUser> currentUser() const override { return m_user; }
    // Answers for the user current at the time of the call, not at delivery, and leaves no entry
    // in `calls`.
    void getIdToken(QObject* context, Callback<QString> done) override {
        if (m_user)
            deliver<QString>(context, std::move(done), tokenOf(*m_user));
        else
            deliver<QString>(context,
                             std::move(done),
                             AuthError{QStringLiteral("no-current-user"), QStringLiteral("none")});
    }
    void signInWithEmailAndPassword(const QString& email,
                                    const QString& password,
                                    QObject* context,
                                    Callback<AuthUser> done) override {
        calls.push_back({QStringLiteral("signIn"), email, password, std::nullopt});
        answer(context, std::move(done));
    }
    void createUserWithEmailAndPassword(const QString& email,
                                        const QString& password,
                                        QObject* context,
                                        Callback<AuthUser> done) override {
        calls.push_back({QStringLiteral("createUser"), email, password, std::nullopt});
        answer(context, std::move(done));
    }
    void signInWithCredential(const AuthCredential& credential,
                              QObject* context,
                              Callback<AuthUser> done) override {
        calls.push_back({QStringLiteral("credential"), {}, {}, credential});
        answer(context, std::move(done));
    }
    void signOut(QObject* context, Callback<Done> done) override {
        calls.push_back({QStringLiteral("signOut"), {}, {}, std::nullopt});
        // Queued on the service and not on the context: the sign-out must happen even if the
        // caller is destroyed meanwhile. The QPointer is then null and only the callback is
        // dropped. Without a context the service itself stands in as the target.
        QMetaObject::invokeMethod(
            this,
            [this, target = QPointer<QObject>(context ? context : this), done]() mutable {
                report(std::nullopt);
                if (target)
                    deliver<Done>(target, std::move(done), Done{});
            },
            Qt::QueuedConnection);
    }
    void
    sendPasswordResetEmail(const QString& email, QObject* context, Callback<Done> done) override {
        calls.push_back({QStringLiteral("reset"), email, {}, std::nullopt});
        deliver<Done>(context, std::move(done), resetAnswer);
    }

private:
    void answer(QObject* context, Callback<AuthUser> done) {
        // Copied at the time of the call, so a test may change signInAnswer for the next operation
        // while this one is still queued.
        const AuthResult<AuthUser> result =
            signInAnswer ? *signInAnswer
                         : AuthResult<AuthUser>(AuthError{QStringLiteral("internal-error"),
                                                          QStringLiteral("no answer set")});
        QMetaObject::invokeMethod(
            this,
            [this, target = QPointer<QObject>(context ? context : this), done, result]() mutable {
                // A failed sign-in reports nothing and leaves the current user as it was.
                if (result)
                    report(result.value());
                if (target)
                    deliver<AuthUser>(target, std::move(done), result);
            },
            Qt::QueuedConnection);
    }

    std::optional<AuthUser> m_user;
};

// A Google sign-in client whose account chooser answers what the test sets.
class FakeGoogleSignInClient final : public GoogleSignInClient {
public:
    // What the chooser yields: none = cancelled.
    Result<std::optional<GoogleSignInTokens>> chooserAnswer = std::optional<GoogleSignInTokens>{};
    QStringList calls;

    void signOut(QObject* context, std::function<void(Status)> done) override {
        calls.append(QStringLiteral("signOut"));
        later(context, [done] { done(Done{}); });
    }
    void signIn(QObject* context,
                std::function<void(Result<std::optional<GoogleSignInTokens>>)> done) override {
        calls.append(QStringLiteral("signIn"));
        // The answer is captured now; changing chooserAnswer before the event loop runs does not
        // affect this call.
        later(context, [done, answer = chooserAnswer] { done(answer); });
    }

private:
    // Here the context is the receiver, so Qt discards the queued call when the context is
    // destroyed first. A null context falls back to the application object, which therefore has to
    // exist.
    template <typename F> static void later(QObject* context, F f) {
        QMetaObject::invokeMethod(
            context ? context : QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
    }
};

} // namespace tc::auth_test
