#include "hosted_identity_service.h"

#include "hosted/identity/identity_errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QUrlQuery>

#include <algorithm>

namespace tc::hosted {

namespace {

Q_LOGGING_CATEGORY(lcIdentity, "tunecrate.hosted.identity")

constexpr int requestTimeoutMs = 30000;
constexpr qint64 maxProfileBytes = 64 * 1024;
// Token lifetimes: the service's usual one, for an answer without any, and
// the least and most believed.
constexpr qint64 usualLifetimeMs = 3600 * 1000;
constexpr qint64 leastLifetimeMs = 60 * 1000;
constexpr qint64 mostLifetimeMs = 24LL * 3600 * 1000;

std::optional<QString> optionalString(const QJsonObject& object, const char* key) {
    const QString value = object.value(QLatin1String(key)).toString();
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

QJsonValue jsonOf(const std::optional<QString>& value) {
    return value ? QJsonValue(*value) : QJsonValue();
}

// The failures after which the saved session is worthless.
bool endsSession(const AuthError& error) {
    return error.code == HostedAuthCode::UserTokenExpired ||
           error.code == HostedAuthCode::InvalidUserToken ||
           error.code == HostedAuthCode::UserDisabled;
}

// For the other hosted clients: a session that is over is unauthenticated;
// a token that cannot be had for now (the session stays) is unavailable.
Error asServiceError(const AuthError& error) {
    if (error.code == AuthErrorCode::NoCurrentUser || endsSession(error))
        return Error{ErrorCode::Unauthenticated, error.message};
    return Error{ErrorCode::Unavailable, error.message};
}

AuthError noCurrentUser() {
    return AuthError{AuthErrorCode::NoCurrentUser, QStringLiteral("Nobody is signed in.")};
}

} // namespace

HostedIdentityService::HostedIdentityService(HostedConfig config,
                                             std::unique_ptr<SecretStore> secrets,
                                             QString profilePath,
                                             QObject* parent)
    : IdentityService(parent),
      m_config(std::move(config)),
      m_secrets(std::move(secrets)),
      m_profilePath(std::move(profilePath)),
      m_now([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this]() { refresh({}); });
    m_user = loadProfile();
}

HostedIdentityService::~HostedIdentityService() = default;

void HostedIdentityService::post(const QString& operation,
                                 const QJsonObject& body,
                                 std::function<void(HttpReply)> done) {
    // (Not QUrl::resolved: "accounts:op" would parse as a scheme.)
    QUrl url(m_config.identityToolkitBase().toString() + QStringLiteral("accounts:") + operation);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("key"),
                       QString::fromLatin1(QUrl::toPercentEncoding(m_config.apiKey)));
    url.setQuery(query);
    sendHttp(m_network,
             jsonRequest(url),
             "POST",
             QJsonDocument(body).toJson(QJsonDocument::Compact),
             HttpOptions{requestTimeoutMs},
             this,
             std::move(done));
}

void HostedIdentityService::signInWithEmailAndPassword(const QString& email,
                                                       const QString& password,
                                                       QObject* context,
                                                       Callback<AuthUser> done) {
    passwordOperation(
        QStringLiteral("signInWithPassword"), email, password, context, std::move(done));
}

void HostedIdentityService::createUserWithEmailAndPassword(const QString& email,
                                                           const QString& password,
                                                           QObject* context,
                                                           Callback<AuthUser> done) {
    passwordOperation(QStringLiteral("signUp"), email, password, context, std::move(done));
}

void HostedIdentityService::passwordOperation(const QString& operation,
                                              const QString& email,
                                              const QString& password,
                                              QObject* context,
                                              Callback<AuthUser> done) {
    QPointer<QObject> guard(context);
    post(operation,
         {{QStringLiteral("email"), email.trimmed()},
          {QStringLiteral("password"), password},
          {QStringLiteral("returnSecureToken"), true}},
         [this, guard, hadContext = context != nullptr, done](const HttpReply& reply) {
             if (hadContext && !guard)
                 return;
             finishSignIn(reply, QStringLiteral("password"), guard, done);
         });
}

void HostedIdentityService::signInWithCredential(const AuthCredential& credential,
                                                 QObject* context,
                                                 Callback<AuthUser> done) {
    if (credential.providerId != QLatin1String("google.com") ||
        (credential.idToken.isEmpty() && credential.accessToken.isEmpty())) {
        deliver<AuthUser>(
            context,
            std::move(done),
            AuthError{HostedAuthCode::InvalidCredential,
                      QStringLiteral("The sign-in credential is empty or of an unknown kind.")});
        return;
    }
    QUrlQuery postBody;
    if (!credential.idToken.isEmpty())
        postBody.addQueryItem(QStringLiteral("id_token"),
                              QString::fromLatin1(QUrl::toPercentEncoding(credential.idToken)));
    if (!credential.accessToken.isEmpty())
        postBody.addQueryItem(QStringLiteral("access_token"),
                              QString::fromLatin1(QUrl::toPercentEncoding(credential.accessToken)));
    postBody.addQueryItem(QStringLiteral("providerId"), credential.providerId);
    QPointer<QObject> guard(context);
    post(QStringLiteral("signInWithIdp"),
         {{QStringLiteral("postBody"), postBody.toString(QUrl::FullyEncoded)},
          {QStringLiteral("requestUri"), QStringLiteral("http://localhost")},
          {QStringLiteral("returnSecureToken"), true},
          {QStringLiteral("returnIdpCredential"), true}},
         [this, guard, hadContext = context != nullptr, done, provider = credential.providerId](
             const HttpReply& reply) {
             if (hadContext && !guard)
                 return;
             finishSignIn(reply, provider, guard, done);
         });
}

void HostedIdentityService::finishSignIn(const HttpReply& reply,
                                         const QString& providerId,
                                         QObject* context,
                                         Callback<AuthUser> done) {
    if (!reply.success()) {
        deliver<AuthUser>(context, std::move(done), identityFailure(reply));
        return;
    }
    const QJsonObject answer = reply.json().object();
    // An identity provider's sign-in may answer 200 and still have failed.
    const QString errorMessage = answer.value(QLatin1String("errorMessage")).toString();
    if (!errorMessage.isEmpty()) {
        const qsizetype separator = errorMessage.indexOf(QLatin1String(" : "));
        deliver<AuthUser>(context,
                          std::move(done),
                          separator < 0 ? identityFailure(errorMessage)
                                        : identityFailure(errorMessage.left(separator),
                                                          errorMessage.mid(separator + 3)));
        return;
    }
    if (answer.value(QLatin1String("needConfirmation")).toBool()) {
        deliver<AuthUser>(
            context,
            std::move(done),
            AuthError{HostedAuthCode::NeedConfirmation,
                      QStringLiteral("An account already exists with the same email address "
                                     "but different sign-in credentials. Sign in using a "
                                     "provider associated with this email address.")});
        return;
    }
    Tokens tokens;
    tokens.idToken = answer.value(QLatin1String("idToken")).toString();
    tokens.refreshToken = answer.value(QLatin1String("refreshToken")).toString();
    tokens.expiresAtMs = m_now() + lifetimeMs(answer.value(QLatin1String("expiresIn")));
    const QString uid = answer.value(QLatin1String("localId")).toString();
    if (tokens.idToken.isEmpty() || tokens.refreshToken.isEmpty() || uid.isEmpty()) {
        deliver<AuthUser>(
            context,
            std::move(done),
            AuthError{AuthErrorCode::InternalError,
                      QStringLiteral("The identity service's answer has no user or token.")});
        return;
    }
    AuthUser user;
    user.uid = uid;
    user.email = optionalString(answer, "email");
    user.displayName = optionalString(answer, "displayName");
    user.photoUrl = optionalString(answer, "photoUrl");
    AuthProviderInfo provider;
    provider.providerId = providerId;
    provider.email = user.email;
    if (providerId == QLatin1String("password")) {
        provider.uid = user.email.value_or(QString());
    } else {
        provider.uid = answer.value(QLatin1String("federatedId")).toString();
        provider.displayName = user.displayName;
        provider.photoUrl = user.photoUrl;
    }
    user.providerData.push_back(provider);
    adopt(user, tokens);
    deliver<AuthUser>(context, std::move(done), user);
}

qint64 HostedIdentityService::lifetimeMs(const QJsonValue& expiresIn) const {
    // "3600" as the service sends it, or a number.
    bool ok = false;
    qint64 seconds = 0;
    if (expiresIn.isString()) {
        seconds = expiresIn.toString().trimmed().toLongLong(&ok);
    } else if (expiresIn.isDouble()) {
        ok = expiresIn.toDouble() >= 1 && expiresIn.toDouble() < 1e12;
        seconds = ok ? static_cast<qint64>(expiresIn.toDouble()) : 0;
    }
    if (!ok || seconds <= 0)
        return usualLifetimeMs;
    return std::clamp(seconds, leastLifetimeMs / 1000, mostLifetimeMs / 1000) * 1000;
}

std::optional<QString> HostedIdentityService::unexpiredToken() const {
    if (m_tokens && m_tokens->expiresAtMs > m_now())
        return m_tokens->idToken;
    return std::nullopt;
}

void HostedIdentityService::adopt(const AuthUser& user, const Tokens& tokens) {
    ++m_generation;
    m_user = user;
    m_tokens = tokens;
    m_failedForNow.reset();
    m_retryNotBeforeMs = 0;
    m_retryBackoff.reset();
    saveProfile();
    m_secrets->write(tokens.refreshToken.toUtf8(), this, [](Status saved) {
        if (!saved.ok())
            qCWarning(lcIdentity).noquote()
                << "the session cannot be kept for the next start:" << saved.error().message;
    });
    scheduleRefresh();
    emit authStateChanged(m_user);
    emit idTokenChanged(m_tokens->idToken);
}

void HostedIdentityService::getIdToken(QObject* context, Callback<QString> done) {
    if (!m_user) {
        deliver<QString>(context, std::move(done), noCurrentUser());
        return;
    }
    const qint64 now = m_now();
    const bool refreshedJustNow = m_lastRefreshMs && now - *m_lastRefreshMs < kMinRefreshSpacingMs;
    if (m_tokens && (m_tokens->expiresAtMs - now > m_refreshMarginMs ||
                     (refreshedJustNow && m_tokens->expiresAtMs > now))) {
        deliver<QString>(context, std::move(done), m_tokens->idToken);
        return;
    }
    QPointer<QObject> guard(context);
    refresh([this, guard, hadContext = context != nullptr, done](AuthResult<QString> result) {
        if (hadContext && !guard)
            return;
        // A refresh that failed for now: the token in hand serves while it
        // is valid.
        if (!result.ok() && m_user && !endsSession(result.error())) {
            if (const std::optional<QString> token = unexpiredToken()) {
                deliver<QString>(guard, done, *token);
                return;
            }
        }
        deliver<QString>(guard, done, std::move(result));
    });
}

void HostedIdentityService::token(bool forceRefresh, QObject* context, TokenSource::Callback done) {
    QPointer<QObject> guard(context ? context : this);
    auto answer = [guard, done](AuthResult<QString> result) {
        if (!guard || !done)
            return;
        Result<QString> converted = result.ok() ? Result<QString>(result.value())
                                                : Result<QString>(asServiceError(result.error()));
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, done, converted]() {
                if (guard)
                    done(converted);
            },
            Qt::QueuedConnection);
    };
    if (!forceRefresh) {
        getIdToken(this, std::move(answer));
        return;
    }
    if (!m_user) {
        answer(noCurrentUser());
        return;
    }
    refresh(std::move(answer));
}

void HostedIdentityService::refresh(std::function<void(AuthResult<QString>)> done) {
    if (!m_user) {
        if (done)
            done(noCurrentUser());
        return;
    }
    if (done)
        m_waitingForRefresh.push_back(std::move(done));
    if (m_refreshing)
        return;
    if (m_failedForNow && m_now() < m_retryNotBeforeMs) {
        // Still pausing after a failure: the service is not asked again yet.
        finishRefreshes(*m_failedForNow);
        return;
    }
    m_refreshing = true;
    if (m_tokens) {
        runRefresh(m_tokens->refreshToken);
        return;
    }
    // A restored session: its refresh token is in the secret store.
    const quint64 generation = m_generation;
    m_secrets->read(this, [this, generation](Result<std::optional<QByteArray>> secret) {
        if (generation != m_generation) {
            finishRefreshes(m_tokens ? AuthResult<QString>(m_tokens->idToken)
                                     : AuthResult<QString>(noCurrentUser()));
            return;
        }
        if (!secret.ok()) {
            // The keychain is locked or away for now: the session is not
            // gone, and its saved profile and token stay where they are.
            qCWarning(lcIdentity).noquote()
                << "the saved session cannot be read now; still signed in:"
                << secret.error().message;
            refreshFailedForNow(AuthError{
                AuthErrorCode::InternalError,
                QStringLiteral("The saved session could not be read from the %1: %2 You are "
                               "still signed in; Tunecrate will try again.")
                    .arg(m_secrets->describe(), secret.error().message)});
            return;
        }
        if (!secret.value() || secret.value()->isEmpty()) {
            const AuthError gone{HostedAuthCode::UserTokenExpired,
                                 QStringLiteral("The saved session is gone. Sign in again.")};
            clearSession();
            finishRefreshes(gone);
            return;
        }
        runRefresh(QString::fromUtf8(*secret.value()));
    });
}

void HostedIdentityService::runRefresh(const QString& refreshToken) {
    QUrl url = m_config.secureTokenUrl();
    QUrlQuery key;
    key.addQueryItem(QStringLiteral("key"),
                     QString::fromLatin1(QUrl::toPercentEncoding(m_config.apiKey)));
    url.setQuery(key);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    const QByteArray form =
        "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(refreshToken);
    const quint64 generation = m_generation;
    sendHttp(m_network,
             request,
             "POST",
             form,
             HttpOptions{requestTimeoutMs},
             this,
             [this, generation, refreshToken](const HttpReply& reply) {
                 if (generation != m_generation) {
                     // Signed out or in as someone else meanwhile.
                     finishRefreshes(m_tokens ? AuthResult<QString>(m_tokens->idToken)
                                              : AuthResult<QString>(noCurrentUser()));
                     return;
                 }
                 if (!reply.success()) {
                     const AuthError failure = identityFailure(reply);
                     // Only the service's word that the session is over
                     // ends it; a throttle (429), a proxy (407), a 5xx or no
                     // answer is tried again later.
                     if (endsSession(failure)) {
                         qCInfo(lcIdentity) << "the session ended:" << failure.code;
                         forgetSession({});
                         finishRefreshes(failure);
                         return;
                     }
                     refreshFailedForNow(
                         reply.answered()
                             ? AuthError{failure.code,
                                         QStringLiteral("The identity service cannot renew the "
                                                        "sign-in for now (HTTP %1): %2")
                                             .arg(reply.status)
                                             .arg(failure.message)}
                             : failure);
                     return;
                 }
                 const QJsonObject answer = reply.json().object();
                 Tokens tokens;
                 tokens.idToken = answer.value(QLatin1String("id_token")).toString();
                 tokens.refreshToken = answer.value(QLatin1String("refresh_token")).toString();
                 tokens.expiresAtMs =
                     m_now() + lifetimeMs(answer.value(QLatin1String("expires_in")));
                 if (tokens.idToken.isEmpty()) {
                     refreshFailedForNow(
                         AuthError{AuthErrorCode::InternalError,
                                   QStringLiteral("The identity service's answer has no token.")});
                     return;
                 }
                 if (tokens.refreshToken.isEmpty())
                     tokens.refreshToken = refreshToken;
                 if (tokens.refreshToken != refreshToken)
                     m_secrets->write(tokens.refreshToken.toUtf8(), this, [](Status) {});
                 m_tokens = tokens;
                 m_lastRefreshMs = m_now();
                 m_failedForNow.reset();
                 m_retryBackoff.reset();
                 scheduleRefresh();
                 emit idTokenChanged(tokens.idToken);
                 finishRefreshes(tokens.idToken);
             });
}

void HostedIdentityService::refreshFailedForNow(const AuthError& failure) {
    const int pause = m_retryBackoff.nextDelayMs();
    qCInfo(lcIdentity).noquote() << "the sign-in could not be renewed for now (" << failure.code
                                 << "); trying again in" << pause << "ms";
    m_failedForNow = failure;
    m_retryNotBeforeMs = m_now() + pause;
    m_refreshTimer.start(pause);
    finishRefreshes(failure);
}

void HostedIdentityService::finishRefreshes(const AuthResult<QString>& result) {
    m_refreshing = false;
    auto waiting = std::move(m_waitingForRefresh);
    m_waitingForRefresh.clear();
    for (auto& done : waiting)
        done(result);
}

void HostedIdentityService::scheduleRefresh() {
    if (!m_tokens)
        return;
    const qint64 now = m_now();
    qint64 due = m_tokens->expiresAtMs - m_refreshMarginMs - now;
    if (m_lastRefreshMs)
        due = std::max(due, *m_lastRefreshMs + kMinRefreshSpacingMs - now);
    m_refreshTimer.start(static_cast<int>(std::clamp<qint64>(due, 0, mostLifetimeMs)));
}

void HostedIdentityService::clearSession() {
    ++m_generation;
    m_refreshTimer.stop();
    const bool wasSignedIn = m_user.has_value();
    m_user.reset();
    m_tokens.reset();
    m_failedForNow.reset();
    m_retryNotBeforeMs = 0;
    m_retryBackoff.reset();
    m_lastRefreshMs.reset();
    QFile::remove(m_profilePath);
    if (wasSignedIn) {
        emit authStateChanged(std::nullopt);
        emit idTokenChanged(std::nullopt);
    }
}

void HostedIdentityService::forgetSession(std::function<void(Status)> removed) {
    clearSession();
    m_secrets->remove(this, [removed = std::move(removed)](Status result) {
        if (!result.ok())
            qCWarning(lcIdentity).noquote()
                << "the ended session's token cannot be removed:" << result.error().message;
        if (removed)
            removed(result);
    });
}

void HostedIdentityService::signOut(QObject* context, Callback<Done> done) {
    forgetSession([this, guard = QPointer<QObject>(context), hadContext = context != nullptr, done](
                      Status removed) {
        if (hadContext && !guard)
            return;
        deliver<Done>(guard,
                      done,
                      removed.ok() ? AuthStatus(Done{})
                                   : AuthStatus(AuthError{AuthErrorCode::InternalError,
                                                          removed.error().message}));
    });
    finishRefreshes(noCurrentUser());
}

void HostedIdentityService::sendPasswordResetEmail(const QString& email,
                                                   QObject* context,
                                                   Callback<Done> done) {
    QPointer<QObject> guard(context);
    post(QStringLiteral("sendOobCode"),
         {{QStringLiteral("requestType"), QStringLiteral("PASSWORD_RESET")},
          {QStringLiteral("email"), email.trimmed()}},
         [this, guard, hadContext = context != nullptr, done](const HttpReply& reply) {
             if (hadContext && !guard)
                 return;
             deliver<Done>(guard,
                           done,
                           reply.success() ? AuthStatus(Done{})
                                           : AuthStatus(identityFailure(reply)));
         });
}

void HostedIdentityService::saveProfile() const {
    if (!m_user)
        return;
    QJsonArray providers;
    for (const AuthProviderInfo& p : m_user->providerData) {
        providers.append(QJsonObject{{QStringLiteral("providerId"), p.providerId},
                                     {QStringLiteral("uid"), p.uid},
                                     {QStringLiteral("email"), jsonOf(p.email)},
                                     {QStringLiteral("displayName"), jsonOf(p.displayName)},
                                     {QStringLiteral("photoUrl"), jsonOf(p.photoUrl)}});
    }
    const QJsonObject profile{{QStringLiteral("uid"), m_user->uid},
                              {QStringLiteral("email"), jsonOf(m_user->email)},
                              {QStringLiteral("displayName"), jsonOf(m_user->displayName)},
                              {QStringLiteral("photoUrl"), jsonOf(m_user->photoUrl)},
                              {QStringLiteral("phoneNumber"), jsonOf(m_user->phoneNumber)},
                              {QStringLiteral("providers"), providers}};
    QDir().mkpath(QFileInfo(m_profilePath).absolutePath());
    QSaveFile file(m_profilePath);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(QJsonDocument(profile).toJson()) < 0 || !file.commit())
        qCWarning(lcIdentity).noquote() << "the signed-in user cannot be saved in" << m_profilePath;
}

std::optional<AuthUser> HostedIdentityService::loadProfile() const {
    QFile file(m_profilePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject profile = QJsonDocument::fromJson(file.read(maxProfileBytes)).object();
    AuthUser user;
    user.uid = profile.value(QLatin1String("uid")).toString();
    if (user.uid.isEmpty())
        return std::nullopt;
    user.email = optionalString(profile, "email");
    user.displayName = optionalString(profile, "displayName");
    user.photoUrl = optionalString(profile, "photoUrl");
    user.phoneNumber = optionalString(profile, "phoneNumber");
    for (const QJsonValue& value : profile.value(QLatin1String("providers")).toArray()) {
        const QJsonObject p = value.toObject();
        user.providerData.push_back(
            AuthProviderInfo{p.value(QLatin1String("providerId")).toString(),
                             p.value(QLatin1String("uid")).toString(),
                             optionalString(p, "email"),
                             optionalString(p, "displayName"),
                             optionalString(p, "photoUrl"),
                             std::nullopt});
    }
    return user;
}

} // namespace tc::hosted
