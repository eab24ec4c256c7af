/*
 * Supplies the key that searches are sent with, either a fixed one or one fetched for the
 * signed-in user and renewed before it ends. userChanged and the refresh timer start fetches, as
 * does key() when it has nothing fresh to give; fetch gets an identity token, posts to the
 * function and hands the outcome to finish, which stores the key and answers the waiters.
 * m_fetching keeps asks from starting a second fetch, and m_generation ties an answer to the user
 * it was fetched for.
 */
#include "hosted/search/search_key_source.h"

#include "hosted/net/http_call.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>

namespace tc::hosted {

Q_LOGGING_CATEGORY(lcSearchKeys, "tunecrate.hosted.search")

namespace {

constexpr qint64 kRefreshMarginMs = 5 * 60 * 1000;
// A lifetime the answer does not name (or names beyond reason) is taken as
// this short one: the key is fetched again soon rather than trusted long.
constexpr qint64 kUnnamedLifetimeMs = 5 * 60 * 1000;
constexpr qint64 kLongestLifetimeMs = 24 * 60 * 60 * 1000;

void later(QObject* context, std::function<void()> run) {
    QMetaObject::invokeMethod(context, std::move(run), Qt::QueuedConnection);
}

// The failure a callable's answer stands for ({"error": {"status",
// "message"}}, or only an HTTP status).
Error callableError(const HttpReply& reply) {
    // Without an HTTP answer there is no status or body to read, so the transport's own failure is
    // used.
    if (!reply.answered())
        return transportError(reply);
    const QJsonObject error = reply.json().object().value(QStringLiteral("error")).toObject();
    const QString status = error.value(QStringLiteral("status")).toString();
    QString message = error.value(QStringLiteral("message")).toString();
    // Stays for whatever the branches below do not name, such as a 400. They are tested in order,
    // so a 401 is unauthenticated whatever status name the body gives.
    ErrorCode code = ErrorCode::FailedPrecondition;
    if (status == QLatin1String("UNAUTHENTICATED") || reply.status == 401) {
        code = ErrorCode::Unauthenticated;
    } else if (status == QLatin1String("PERMISSION_DENIED") || reply.status == 403) {
        code = ErrorCode::PermissionDenied;
    } else if (reply.status == 404) {
        code = ErrorCode::NotFound;
        message = QStringLiteral("The deployment has no \"searchKey\" function: deploy its "
                                 "functions (scripts/deploy-hosted.sh).");
    } else if (reply.status == 429) {
        code = ErrorCode::ResourceExhausted;
    } else if (reply.status >= 500) {
        code = ErrorCode::Unavailable;
    }
    if (message.isEmpty())
        message = QStringLiteral("The search key function answered HTTP %1.").arg(reply.status);
    return Error{code, QStringLiteral("No search key: %1").arg(message)};
}

} // namespace

// The refresh flag is ignored, as there is nothing to fetch. The queued call holds its own copy of
// the key, so it does not depend on this object still existing.
void ConfiguredSearchKey::key(bool, QObject* context, Callback done) {
    QPointer<QObject> guard(context);
    later(context, [guard, done = std::move(done), key = m_key] {
        if (guard)
            done(key);
    });
}

UserSearchKeys::UserSearchKeys(const HostedConfig& config,
                               TokenSource& tokens,
                               QNetworkAccessManager& network,
                               const SteadyClock& clock)
    : m_url(config.functionUrl(QStringLiteral("searchKey"))),
      m_tokens(tokens),
      m_network(network),
      m_clock(clock) {
    m_refresh.setSingleShot(true);
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        // The old key stays in m_key meanwhile, and key() goes on giving it out until m_staleAtMs.
        // A fetch already running restarts the timer itself when it succeeds.
        if (m_uid && !m_fetching)
            fetch(false);
    });
}

qint64 UserSearchKeys::refreshAfterMs(qint64 lifetimeMs) {
    // The later of the two points wins. An hour (3,600,000 ms) gives 3,300,000 against 3,240,000,
    // so 55 minutes; five minutes gives 0 against 270,000, so four and a half. The two meet at a
    // lifetime of 50 minutes.
    return std::max<qint64>({0, lifetimeMs - kRefreshMarginMs, lifetimeMs * 9 / 10});
}

void UserSearchKeys::answer(const Waiter& waiter, const Result<QString>& result) {
    // The context may have been destroyed while its ask waited for the fetch.
    if (!waiter.context)
        return;
    QPointer<QObject> guard = waiter.context;
    later(waiter.context, [guard, done = waiter.done, result] {
        if (guard)
            done(result);
    });
}

void UserSearchKeys::key(bool forceRefresh, QObject* context, Callback done) {
    const Waiter waiter{context, std::move(done)};
    if (!m_uid) {
        answer(waiter, Error{ErrorCode::Unauthenticated, QStringLiteral("Sign in to search.")});
        return;
    }
    // Dropping the key makes the check below fail, so the ask waits for a fetch, joining one that
    // is already running.
    if (forceRefresh)
        m_key.reset();
    if (m_key && m_clock.nowMs() < m_staleAtMs) {
        answer(waiter, *m_key);
        return;
    }
    m_waiters.push_back(waiter);
    // It is the search key that is missing or stale, not the identity token, which fetch refreshes
    // by itself after a 401.
    if (!m_fetching)
        fetch(false);
}

void UserSearchKeys::userChanged(const std::optional<QString>& uid) {
    if (uid == m_uid)
        return;
    // Token and HTTP answers still on their way for the previous user now fail their generation
    // check.
    ++m_generation;
    m_uid = uid;
    m_key.reset();
    m_refresh.stop();
    // The overtaken fetch returns early and never reaches the line in finish that clears this.
    m_fetching = false;
    const std::vector<Waiter> waiting = std::exchange(m_waiters, {});
    for (const Waiter& waiter : waiting)
        answer(waiter,
               Error{ErrorCode::Unauthenticated, QStringLiteral("The signed-in user changed.")});
    if (m_uid)
        fetch(false);
}

void UserSearchKeys::fetch(bool refreshToken) {
    m_fetching = true;
    ++m_fetches;
    const quint64 generation = m_generation;
    m_tokens.token(refreshToken, this, [this, generation, refreshToken](Result<QString> token) {
        if (generation != m_generation)
            return;
        if (!token) {
            finish(generation, token.error(), 0);
            return;
        }
        QNetworkRequest request = jsonRequest(m_url);
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
        sendHttp(m_network,
                 request,
                 "POST",
                 QByteArrayLiteral("{\"data\":{}}"),
                 HttpOptions{},
                 this,
                 [this, generation, refreshToken](const HttpReply& reply) {
                     if (generation != m_generation)
                         return;
                     // The second try passes true, so another 401 falls through to callableError
                     // instead of looping. The waiters stay in the list across both tries, and
                     // m_fetches counts both.
                     if (reply.status == 401 && !refreshToken) {
                         fetch(true); // the identity token may have just expired
                         return;
                     }
                     if (!reply.success()) {
                         finish(generation, callableError(reply), 0);
                         return;
                     }
                     const QJsonObject result =
                         reply.json().object().value(QStringLiteral("result")).toObject();
                     const QString key = result.value(QStringLiteral("key")).toString();
                     // A 2xx without a key counts as a failure, so an empty key is never stored.
                     if (key.isEmpty()) {
                         finish(generation,
                                Error{ErrorCode::Internal,
                                      QStringLiteral("No search key: the function's answer "
                                                     "holds none.")},
                                0);
                         return;
                     }
                     // A missing or non-numeric expires_in reads as 0 and gets the five-minute
                     // lifetime below. So does one above a day: 172,800 seconds is not cut to 24
                     // hours but replaced.
                     const double seconds = result.value(QStringLiteral("expires_in")).toDouble(0);
                     const auto lifetime = static_cast<qint64>(seconds * 1000);
                     finish(generation,
                            key,
                            lifetime > 0 && lifetime <= kLongestLifetimeMs ? lifetime
                                                                           : kUnnamedLifetimeMs);
                 });
    });
}

void UserSearchKeys::finish(quint64 generation, Result<QString> result, qint64 lifetimeMs) {
    if (generation != m_generation)
        return;
    m_fetching = false;
    // A failure starts no timer and leaves m_staleAtMs alone; the next key() that finds no fresh
    // key tries again.
    if (result) {
        m_key = *result;
        const qint64 refreshAfter = refreshAfterMs(lifetimeMs);
        m_staleAtMs = m_clock.nowMs() + refreshAfter;
        // QTimer takes an int; the longest lifetime accepted, a day, is 86,400,000 ms and fits.
        m_refresh.start(static_cast<int>(std::min<qint64>(refreshAfter, INT_MAX)));
    } else {
        qCWarning(lcSearchKeys).noquote()
            << "could not get a search key:" << result.error().toString();
    }
    // Waiters get the outcome whether good or bad, and the list is emptied so that a later fetch
    // does not answer them again.
    const std::vector<Waiter> waiting = std::exchange(m_waiters, {});
    for (const Waiter& waiter : waiting)
        answer(waiter, result);
}

} // namespace tc::hosted
