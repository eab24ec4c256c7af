/*
 * Signs test users in at the identity emulator and gives tests direct access to the Firestore
 * emulator's data. A token request is answered from a cache shared by the process or goes through
 * signIn(), which sets up the account, signs in with its password and fills that cache; token()
 * answers later through the event loop, while tokenOf() waits. The FirestoreAdmin methods send
 * their requests through exchange(), which waits as well.
 */
#include "emulator_users.h"

#include "hosted/net/http_call.h"
#include "support/store/store_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThread>

namespace tc::testing {

namespace {

// Tokens by uid, shared by every source in the process.
QHash<QString, QString>& tokenCache() {
    // There is no lock, so the cache must be used from one thread. Nothing here drops an entry; a
    // new sign-in replaces it.
    static QHash<QString, QString> cache;
    return cache;
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One request, waited for.
hosted::HttpReply exchange(QNetworkAccessManager& network,
                           const QByteArray& verb,
                           const QUrl& url,
                           const QByteArray& body,
                           bool asOwner) {
    QNetworkRequest request = hosted::jsonRequest(url);
    if (asOwner)
        request.setRawHeader("Authorization", "Bearer owner");
    std::optional<hosted::HttpReply> reply;
    // Declared after reply, so it is destroyed first: the callback writes into reply and is sent
    // with this object as its context.
    QObject context;
    hosted::sendHttp(network,
                     request,
                     verb,
                     body,
                     hosted::HttpOptions{10000},
                     &context,
                     [&reply](hosted::HttpReply r) { reply = std::move(r); });
    waitFor([&] { return reply.has_value(); }, 15000);
    // If no answer came within the wait, the caller gets a default HttpReply, not a separate
    // error.
    return reply.value_or(hosted::HttpReply{});
}

} // namespace

EmulatorUserTokens::EmulatorUserTokens(EmulatorEnv env, std::function<std::optional<QString>()> uid)
    : m_env(std::move(env)),
      m_uid(std::move(uid)) {}

void EmulatorUserTokens::token(bool forceRefresh, QObject* context, Callback done) {
    QPointer<QObject> guard(context);
    // Every outcome goes through this lambda, which queues the call on the context's thread, so
    // done never runs inside token(), not even for a cached token. A context that is null or
    // already destroyed gets no answer. It may also go between queueing and running, hence the
    // second check.
    auto answer = [guard, done = std::move(done)](Result<QString> result) {
        if (!guard)
            return;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, done, result] {
                if (guard)
                    done(result);
            },
            Qt::QueuedConnection);
    };
    // The uid is asked for on each call, so a change of user takes effect with the next request.
    const std::optional<QString> uid = m_uid();
    if (!uid) {
        answer(Error{ErrorCode::Unauthenticated, QStringLiteral("Nobody is signed in.")});
        return;
    }
    // Counted before the sign-in starts, so refreshes that fail are included, but not those asked
    // for while nobody is signed in.
    if (forceRefresh)
        ++forcedRefreshes;
    // A forced refresh passes the cache by, and signIn() then overwrites the entry, so later
    // unforced calls get the new token.
    if (!forceRefresh && tokenCache().contains(*uid)) {
        answer(tokenCache().value(*uid));
        return;
    }
    signIn(*uid, std::move(answer));
}

Result<QString> EmulatorUserTokens::tokenOf(const QString& uid) {
    std::optional<Result<QString>> result;
    if (tokenCache().contains(uid))
        return tokenCache().value(uid);
    signIn(uid, [&result](Result<QString> r) { result.emplace(std::move(r)); });
    waitFor([&] { return result.has_value(); }, 15000);
    // The error stands in only when the wait ran out. A failed sign-in is itself a result and is
    // returned with its own error.
    return result.value_or(
        Error{ErrorCode::Unavailable, QStringLiteral("No answer from the identity emulator.")});
}

void EmulatorUserTokens::signIn(const QString& uid, std::function<void(Result<QString>)> done) {
    const QString base =
        QStringLiteral("http://%1/identitytoolkit.googleapis.com/v1/").arg(m_env.authHost);
    // E-mail and password both follow from the uid, so a later run arrives at the same ones
    // without storing them. Uids that differ only in case would share an e-mail and must not be
    // used together.
    const QString email = uid.toLower() + QStringLiteral("@users.tunecrate.test");
    const QString password = QStringLiteral("password-") + uid;
    QNetworkRequest create = hosted::jsonRequest(
        QUrl(base + QStringLiteral("projects/%1/accounts").arg(m_env.projectId)));
    create.setRawHeader("Authorization", "Bearer owner");
    // Create the user with that uid; one that exists already (from an earlier
    // run) gets this e-mail and password set instead. Then sign in.
    const QByteArray account = compact({{QStringLiteral("localId"), uid},
                                        {QStringLiteral("email"), email},
                                        {QStringLiteral("password"), password}});
    // This lambda and the next copy the strings they need, because they are used from reply
    // callbacks after signIn() has returned.
    auto adminRequest = [this, base](const QString& op) {
        QNetworkRequest request = hosted::jsonRequest(
            QUrl(base + QStringLiteral("projects/%1/%2").arg(m_env.projectId, op)));
        request.setRawHeader("Authorization", "Bearer owner");
        return request;
    };
    auto signInNow = [this, base, uid, email, password, done] {
        hosted::sendHttp(
            m_network,
            hosted::jsonRequest(QUrl(base + QStringLiteral("accounts:signInWithPassword?key=any"))),
            "POST",
            compact({{QStringLiteral("email"), email},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("returnSecureToken"), true}}),
            {},
            &m_owner,
            [uid, done](hosted::HttpReply reply) {
                const QJsonObject answer = reply.json().object();
                const QString idToken = answer.value(QStringLiteral("idToken")).toString();
                // The uid in the answer is checked as well, since a token for another account
                // would otherwise be cached under this uid and serve every later request.
                if (!reply.success() || idToken.isEmpty() ||
                    answer.value(QStringLiteral("localId")).toString() != uid) {
                    // Not "unauthenticated": that would read as nobody signed in.
                    done(Error{ErrorCode::Internal,
                               QStringLiteral("The identity emulator did not sign %1 in: %2")
                                   .arg(uid, QString::fromUtf8(reply.body))});
                    return;
                }
                // Stored before done runs, so a token request made from inside done already finds
                // it.
                tokenCache().insert(uid, idToken);
                done(idToken);
            });
    };
    hosted::sendHttp(m_network,
                     adminRequest(QStringLiteral("accounts")),
                     "POST",
                     account,
                     {},
                     &m_owner,
                     [this, adminRequest, account, signInNow](hosted::HttpReply created) {
                         if (created.success()) {
                             signInNow();
                             return;
                         }
                         // Any failed creation is taken to mean that the user exists. The outcome
                         // of the update is not looked at: if it failed too, the sign-in that
                         // follows fails and reports the emulator's answer.
                         hosted::sendHttp(m_network,
                                          adminRequest(QStringLiteral("accounts:update")),
                                          "POST",
                                          account,
                                          {},
                                          &m_owner,
                                          [signInNow](hosted::HttpReply) { signInNow(); });
                     });
}

QString FirestoreAdmin::databaseName() const {
    return QStringLiteral("projects/%1/databases/(default)").arg(m_env.projectId);
}

// Deletes all documents of the project's default database through an endpoint that only the
// emulator has, so no owner token is sent. False means that all five attempts failed.
bool FirestoreAdmin::reset() {
    const QUrl url(QStringLiteral("http://%1/emulator/v1/%2/documents")
                       .arg(m_env.firestoreHost, databaseName()));
    // The emulator now and then answers a clear with CANCELLED (499) while it
    // still winds down the streams of a test that just ended: ask again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (exchange(m_network, "DELETE", url, {}, false).success())
            return true;
        // This blocks the thread without handling events. The pause follows each failed attempt,
        // so five failures add one second to the time of the requests.
        QThread::msleep(200);
    }
    return false;
}

// The path is relative to the documents root, as in "tracks/t1". The request goes out as owner,
// past the security rules, so a test can see data its user may not read. A missing document and a
// failed request both give nullopt.
std::optional<QJsonObject> FirestoreAdmin::document(const QString& path) {
    const QUrl url(QStringLiteral("http://%1/v1/%2/documents/%3")
                       .arg(m_env.firestoreHost, databaseName(), path));
    const hosted::HttpReply reply = exchange(m_network, "GET", url, {}, true);
    if (!reply.success())
        return std::nullopt;
    return reply.json().object();
}

// The writes are passed on as they are, in REST form with full resource names. A commit is atomic,
// so false from a refused one means that none of them was applied.
bool FirestoreAdmin::commit(const QJsonArray& writes) {
    const QUrl url(QStringLiteral("http://%1/v1/%2/documents:commit")
                       .arg(m_env.firestoreHost, databaseName()));
    return exchange(m_network, "POST", url, compact({{QStringLiteral("writes"), writes}}), true)
        .success();
}

} // namespace tc::testing
