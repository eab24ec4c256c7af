#pragma once

#include "core/auth/identity_service.h"
#include "core/auth/password_hasher.h"
#include "core/values/error.h"

#include <QThreadPool>

#include <functional>
#include <memory>

namespace tc {

struct EmbeddedIdentityOptions {
    // The SQLite database that keeps the accounts; may be the app's own
    // database file (the tables are named "auth_...").
    QString databasePath;
    // The file that keeps the session token on this machine (mode 0600; an
    // existing file is made so at open).
    QString sessionFilePath;
    PasswordHashParams hashParams = PasswordHashParams::production();
    // Milliseconds since the Unix epoch; the system clock when empty. Called
    // on a worker thread.
    std::function<qint64()> clock;
    // Whether open() starts prepare() at once. The app passes false and
    // prepares once its window is up, so the hash's core and memory are not
    // taken from the first frame.
    bool prepareAtOpen = true;
};

// The default identity service: e-mail and password accounts kept on this
// machine, in the app's SQLite database.
//
// - Passwords are hashed with Argon2id (PasswordHasher); no password or
//   session token is ever logged or stored in clear.
// - Addresses are trimmed and compared without regard to case; an account
//   shows its address as first typed, trimmed.
// - uids are 28 random letters and digits.
// - The session persists: a random token kept in the session file, and only
//   its hash in the database, lets the next start sign the user in again
//   until signOut deletes both. A token whose session is gone is discarded.
// - Failures carry the hosted service's codes (AuthErrorCode): a wrong
//   password and an unknown address both give "INVALID_LOGIN_CREDENTIALS",
//   after a password check of the same cost; addresses are throttled as
//   SignInThrottle describes.
// - Password reset and Google sign-in need a mail server and the hosted
//   identity service; both fail with "operation-not-allowed" and say so.
// - The identity token is an opaque random string that lives in memory for one
//   session; nothing in the embedded backends checks it.
//
// Password checks and database work run one at a time on a worker thread, in
// the order of the calls; results come back as IdentityService promises.
class EmbeddedIdentityService final : public IdentityService {
    Q_OBJECT

public:
    // Opens the database and restores the persisted session, if any. Fails
    // when the database cannot be opened or has a newer schema.
    static Result<std::unique_ptr<EmbeddedIdentityService>> open(EmbeddedIdentityOptions options);
    ~EmbeddedIdentityService() override;

    // Hashes a random password on the worker thread, once, so that checking
    // an unknown address costs one password check, as a known one does
    // (without it the first such check also makes the hash). Takes a core
    // and the hash's memory (64 MiB at the production cost) for a moment.
    void prepare();

    std::optional<AuthUser> currentUser() const override { return m_user; }
    void getIdToken(QObject* context, Callback<QString> done) override;
    void signInWithEmailAndPassword(const QString& email,
                                    const QString& password,
                                    QObject* context,
                                    Callback<AuthUser> done) override;
    void createUserWithEmailAndPassword(const QString& email,
                                        const QString& password,
                                        QObject* context,
                                        Callback<AuthUser> done) override;
    void signInWithCredential(const AuthCredential& credential,
                              QObject* context,
                              Callback<AuthUser> done) override;
    void signOut(QObject* context, Callback<Done> done) override;
    void
    sendPasswordResetEmail(const QString& email, QObject* context, Callback<Done> done) override;

private:
    class Worker;

    explicit EmbeddedIdentityService(std::unique_ptr<Worker> worker);

    // Runs task on the worker thread; then, on this object's thread, passes
    // the result to apply (which updates the signed-in user) and to done.
    template <typename T>
    void run(std::function<AuthResult<T>(Worker&)> task,
             std::function<void(const AuthResult<T>&)> apply,
             QObject* context,
             Callback<T> done);
    void setUser(const std::optional<AuthUser>& user);

    std::unique_ptr<Worker> m_worker;
    QThreadPool m_pool;
    std::optional<AuthUser> m_user;
    std::optional<QString> m_idToken;
};

} // namespace tc
