#include "google_desktop_sign_in.h"

#include "hosted/net/http_call.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrlQuery>

namespace tc::hosted {

namespace {

constexpr auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray randomText(int length) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    QByteArray text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text.append(alphabet[QRandomGenerator::system()->bounded(
            static_cast<quint32>(sizeof(alphabet) - 1))]);
    return text;
}

QByteArray page(const QString& title, const QString& text) {
    const QByteArray body =
        QStringLiteral(
            "<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
            "<body style=\"font-family:sans-serif;margin:3em\"><h2>%1</h2><p>%2</p></body></html>")
            .arg(title.toHtmlEscaped(), text.toHtmlEscaped())
            .toUtf8();
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: "
           "close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

Error failure(const QString& message) {
    return Error{ErrorCode::Unauthenticated, message};
}

} // namespace

struct GoogleDesktopSignIn::Pending {
    QTcpServer server;
    QTimer timeout;
    QByteArray verifier;
    QByteArray state;
    QString redirectUri;
    QPointer<QObject> context;
    bool hadContext = false;
    std::function<void(Result<std::optional<GoogleSignInTokens>>)> done;
    bool answered = false; // the browser came back; the exchange runs
};

GoogleDesktopSignIn::GoogleDesktopSignIn(HostedConfig config,
                                         BrowserOpener openBrowser,
                                         QObject* parent)
    : QObject(parent),
      m_config(std::move(config)),
      m_openBrowser(std::move(openBrowser)) {}

GoogleDesktopSignIn::~GoogleDesktopSignIn() = default;

QByteArray GoogleDesktopSignIn::codeChallenge(const QByteArray& verifier) {
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(base64url);
}

void GoogleDesktopSignIn::signOut(QObject* context, std::function<void(Status)> done) {
    // Nothing is kept here: each sign-in asks the browser to show the
    // account chooser again.
    QPointer<QObject> guard(context ? context : this);
    QMetaObject::invokeMethod(
        guard.data(),
        [guard, done]() {
            if (guard && done)
                done(Status(Done{}));
        },
        Qt::QueuedConnection);
}

void GoogleDesktopSignIn::signIn(
    QObject* context, std::function<void(Result<std::optional<GoogleSignInTokens>>)> done) {
    if (m_pending)
        finish(std::optional<GoogleSignInTokens>());
    auto pending = std::make_unique<Pending>();
    pending->context = context;
    pending->hadContext = context != nullptr;
    pending->done = std::move(done);
    m_pending = std::move(pending);

    if (m_config.oauthClientId.isEmpty()) {
        finish(failure(QStringLiteral("Google sign-in is not configured for this installation "
                                      "(the setting hosted.oauth_client_id is missing).")));
        return;
    }
    if (!m_pending->server.listen(QHostAddress::LocalHost, 0)) {
        finish(failure(QStringLiteral("Google sign-in cannot start: no local port is free.")));
        return;
    }
    connect(
        &m_pending->server, &QTcpServer::newConnection, this, &GoogleDesktopSignIn::onConnection);
    m_pending->verifier = randomText(64);
    m_pending->state = randomText(32);
    m_pending->redirectUri =
        QStringLiteral("http://127.0.0.1:%1").arg(m_pending->server.serverPort());

    QUrl url = m_config.oauthAuthorizeUrl;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), m_config.oauthClientId);
    query.addQueryItem(QStringLiteral("redirect_uri"), m_pending->redirectUri);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("scope"), QStringLiteral("openid email profile"));
    query.addQueryItem(QStringLiteral("code_challenge"),
                       QString::fromLatin1(codeChallenge(m_pending->verifier)));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(m_pending->state));
    query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("select_account"));
    url.setQuery(query);

    m_pending->timeout.setSingleShot(true);
    connect(&m_pending->timeout, &QTimer::timeout, this, [this]() {
        finish(failure(QStringLiteral("Google sign-in timed out: the browser did not come back. "
                                      "Nothing was signed in; try again.")));
    });
    m_pending->timeout.start(m_timeoutMs);

    if (!m_openBrowser || !m_openBrowser(url))
        finish(failure(
            QStringLiteral("Google sign-in needs a web browser, and none could be opened.")));
}

void GoogleDesktopSignIn::onConnection() {
    if (!m_pending)
        return;
    while (QTcpSocket* socket = m_pending->server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() {
            // Only the request line matters: "GET /?code=...&state=... HTTP/1.1".
            if (!socket->canReadLine() || !m_pending || m_pending->answered) {
                if (socket->bytesAvailable() > 8192)
                    socket->abort();
                return;
            }
            // A socket that asked is answered with a page, which may still be
            // on its way when the sign-in (and its server, the socket's
            // parent) ends: it is ours from here until it disconnects. Idle
            // sockets (a browser's spare connections) go with the server.
            socket->setParent(this);
            const QList<QByteArray> parts = socket->readLine().trimmed().split(' ');
            const QUrl target(QString::fromLatin1(parts.value(1)));
            const QUrlQuery query(target);
            const QByteArray state =
                query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toLatin1();
            // Anything but the redirect of this sign-in (a favicon, a stray
            // request from another program or page, an old tab's answer) is
            // not found, and the sign-in goes on waiting for its own.
            if (parts.value(0) != "GET" || target.path() != QLatin1String("/") || state.isEmpty() ||
                state != m_pending->state) {
                socket->write(
                    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            if (query.hasQueryItem(QStringLiteral("error"))) {
                // "access_denied": the user declined; any other error is
                // Google refusing this sign-in (a misconfigured client).
                const QString error =
                    query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
                const bool declined = error == QLatin1String("access_denied");
                socket->write(
                    page(declined ? QStringLiteral("Sign-in cancelled")
                                  : QStringLiteral("Sign-in failed"),
                         QStringLiteral("You can close this window and return to Tunecrate.")));
                socket->disconnectFromHost();
                finish(declined ? Error{ErrorCode::Cancelled,
                                        QStringLiteral("Google sign-in was cancelled in the "
                                                       "browser. Nothing was signed in.")}
                                : failure(QStringLiteral("Google sign-in failed: Google answered "
                                                         "\"%1\". Nothing was signed in.")
                                              .arg(error.left(64))));
                return;
            }
            const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
            socket->write(
                page(QStringLiteral("Signed in"),
                     QStringLiteral("You can close this window and return to Tunecrate.")));
            socket->disconnectFromHost();
            m_pending->answered = true;
            m_pending->server.close();
            exchange(code);
        });
    }
}

void GoogleDesktopSignIn::exchange(const QString& code) {
    QUrlQuery form;
    const auto add = [&form](const char* key, const QString& value) {
        form.addQueryItem(QLatin1String(key), QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add("code", code);
    add("client_id", m_config.oauthClientId);
    if (!m_config.oauthClientSecret.isEmpty())
        add("client_secret", m_config.oauthClientSecret);
    add("redirect_uri", m_pending->redirectUri);
    add("grant_type", QStringLiteral("authorization_code"));
    add("code_verifier", QString::fromLatin1(m_pending->verifier));
    QNetworkRequest request(m_config.oauthTokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    Pending* expected = m_pending.get();
    sendHttp(
        m_network,
        request,
        "POST",
        form.toString(QUrl::FullyEncoded).toLatin1(),
        HttpOptions{30000},
        this,
        [this, expected](const HttpReply& reply) {
            if (m_pending.get() != expected)
                return;
            const QJsonObject answer = reply.json().object();
            GoogleSignInTokens tokens;
            if (const QString id = answer.value(QLatin1String("id_token")).toString();
                !id.isEmpty())
                tokens.idToken = id;
            if (const QString access = answer.value(QLatin1String("access_token")).toString();
                !access.isEmpty())
                tokens.accessToken = access;
            if (!reply.success() || (!tokens.idToken && !tokens.accessToken)) {
                finish(failure(
                    reply.answered()
                        ? QStringLiteral(
                              "Google sign-in failed: Google refused the sign-in (HTTP %1).")
                              .arg(reply.status)
                        : QStringLiteral("Google sign-in failed: Google could not be reached.")));
                return;
            }
            finish(std::optional<GoogleSignInTokens>(tokens));
        });
}

void GoogleDesktopSignIn::finish(Result<std::optional<GoogleSignInTokens>> result) {
    std::unique_ptr<Pending> pending = std::move(m_pending);
    if (!pending)
        return;
    pending->server.close();
    pending->timeout.stop();
    if (!pending->done || (pending->hadContext && !pending->context))
        return;
    QPointer<QObject> target(pending->context ? pending->context.data() : this);
    QMetaObject::invokeMethod(
        target.data(),
        [target, done = std::move(pending->done), result = std::move(result)]() {
            if (target)
                done(result);
        },
        Qt::QueuedConnection);
}

} // namespace tc::hosted
