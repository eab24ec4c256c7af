#pragma once

#include "core/auth/identity_service.h"
#include "hosted/config/hosted_config.h"
#include "hosted/identity/secret_store.h"
#include "hosted/net/backoff.h"
#include "hosted/net/http_call.h"
#include "hosted/net/token_source.h"

#include <QNetworkAccessManager>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tc::hosted {

// The identity service over the hosted service's REST API.
//
// The session survives restarts: the user's profile (uid, e-mail, names,
// linked providers: nothing secret) is kept in profilePath (0600), and the
// refresh token in the SecretStore (the system keychain, else a 0600 file).
// A restored session is known at once (currentUser()); its first identity
// token is fetched when first asked for. Identity tokens are refreshed five
// minutes before they expire (and when a client found one refused), but no
// sooner than 30 s after the last refresh, whatever lifetime the service
// gives (a missing one counts as the service's usual hour, a shorter one as
// a minute at least), so a bad answer cannot start a refresh loop.
//
// Only the service's session-ending answers (an expired or revoked refresh
// token, a deleted or disabled user, a token of another project) sign the
// user out and remove the refresh token from the SecretStore, as sign-out
// does. Any other failure (429, a proxy's 407, a 5xx, no answer, a secret
// store that cannot be read now) keeps the session: the refresh is tried
// again after a jittered, doubling pause (1 s up to 60 s), and until then
// askers get the identity token they have while it is still valid, else the
// failure (unavailable) at once. A secret store that cannot be read leaves
// the saved session alone and says so in the failure and the log.
// Neither token is ever logged. Sign-in, sign-up and the password reset send
// the e-mail address without the white space around it.
class HostedIdentityService final : public IdentityService, public TokenSource {
    Q_OBJECT

public:
    template <typename T> using Callback = IdentityService::Callback<T>;

    HostedIdentityService(HostedConfig config,
                          std::unique_ptr<SecretStore> secrets,
                          QString profilePath,
                          QObject* parent = nullptr);
    ~HostedIdentityService() override;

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

    // TokenSource: the identity token for the other hosted clients.
    void token(bool forceRefresh, QObject* context, TokenSource::Callback done) override;

    // Tests: how long before expiry a token counts as stale (default 5 min);
    // the pauses after a refresh that failed for now; the clock (ms since
    // the epoch) for expiry and pauses.
    void setRefreshMarginMs(qint64 ms) { m_refreshMarginMs = ms; }
    void setRetryPauses(int initialMs, int maxMs) { m_retryBackoff = Backoff(initialMs, maxMs); }
    void setClock(std::function<qint64()> nowMs) { m_now = std::move(nowMs); }

    // Refreshes are this far apart at least, unless a client found a token
    // refused.
    static constexpr qint64 kMinRefreshSpacingMs = 30 * 1000;

private:
    struct Tokens {
        QString idToken;
        QString refreshToken;
        qint64 expiresAtMs = 0; // wall clock, ms since the epoch
    };

    void
    post(const QString& operation, const QJsonObject& body, std::function<void(HttpReply)> done);
    // Sign-in and sign-up: the same request with the trimmed address.
    void passwordOperation(const QString& operation,
                           const QString& email,
                           const QString& password,
                           QObject* context,
                           Callback<AuthUser> done);
    void finishSignIn(const HttpReply& reply,
                      const QString& providerId,
                      QObject* context,
                      Callback<AuthUser> done);
    void refresh(std::function<void(AuthResult<QString>)> done);
    void runRefresh(const QString& refreshToken);
    void finishRefreshes(const AuthResult<QString>& result);
    // The refresh failed for now: the session stays, and the next attempt
    // waits for the backoff's pause.
    void refreshFailedForNow(const AuthError& failure);
    qint64 lifetimeMs(const QJsonValue& expiresIn) const;
    // The current identity token while it has not expired.
    std::optional<QString> unexpiredToken() const;
    void adopt(const AuthUser& user, const Tokens& tokens);
    void clearSession();
    // clearSession, and the refresh token removed from the secret store: for
    // sign-out and for a session the service ended. `removed` (may be empty)
    // gets the store's answer.
    void forgetSession(std::function<void(Status)> removed);
    void scheduleRefresh();
    void saveProfile() const;
    std::optional<AuthUser> loadProfile() const;

    HostedConfig m_config;
    std::unique_ptr<SecretStore> m_secrets;
    QString m_profilePath;
    QNetworkAccessManager m_network;
    QTimer m_refreshTimer;
    qint64 m_refreshMarginMs = 5 * 60 * 1000;

    std::optional<AuthUser> m_user;
    std::optional<Tokens> m_tokens; // none until signed in or first refreshed
    quint64 m_generation = 0;       // bumped by every sign-in and sign-out
    std::vector<std::function<void(AuthResult<QString>)>> m_waitingForRefresh;
    bool m_refreshing = false;
    std::function<qint64()> m_now;
    Backoff m_retryBackoff{1000, 60 * 1000};
    // After a failure for now: no attempt before this time, and its failure.
    qint64 m_retryNotBeforeMs = 0;
    std::optional<AuthError> m_failedForNow;
    std::optional<qint64> m_lastRefreshMs; // the last successful refresh
};

} // namespace tc::hosted
