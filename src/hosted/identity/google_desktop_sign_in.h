#pragma once

#include "core/auth/google_sign_in_client.h"
#include "hosted/config/hosted_config.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <memory>

namespace tc::hosted {

// Google sign-in for a desktop app: the system browser (never an embedded
// view) shows Google's own sign-in page, which returns to a listener on
// 127.0.0.1 with an authorisation code. PKCE (S256) binds the code to this
// sign-in and a random state rejects answers meant for another one; the code
// is exchanged at the token endpoint for the account's tokens.
//
// Only the redirect that carries this sign-in's state is an answer: every
// other request to the listener (a favicon, a request without or with
// another state) gets 404 and the sign-in keeps waiting, until the time
// limit.
//
// signIn answers: the tokens; a failure with code cancelled when the user
// declined in the browser (the app's window must say so: the browser is
// outside it); a failure with a sentence for an error answer of Google's, a
// failed exchange, a browser that could not be opened, or no answer within
// the time limit. After any failure the listener is closed and
// nothing is signed in. A new signIn ends a pending one with none, silently:
// the user started another.
class GoogleDesktopSignIn final : public QObject, public GoogleSignInClient {
    Q_OBJECT

public:
    using BrowserOpener = std::function<bool(const QUrl&)>;

    GoogleDesktopSignIn(HostedConfig config, BrowserOpener openBrowser, QObject* parent = nullptr);
    ~GoogleDesktopSignIn() override;

    void signOut(QObject* context, std::function<void(Status)> done) override;
    void signIn(QObject* context,
                std::function<void(Result<std::optional<GoogleSignInTokens>>)> done) override;

    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // The PKCE challenge of a verifier: base64url(SHA-256(verifier)), no padding.
    static QByteArray codeChallenge(const QByteArray& verifier);

private:
    struct Pending;
    void onConnection();
    void finish(Result<std::optional<GoogleSignInTokens>> result);
    void exchange(const QString& code);

    HostedConfig m_config;
    BrowserOpener m_openBrowser;
    QNetworkAccessManager m_network;
    int m_timeoutMs = 5 * 60 * 1000;
    std::unique_ptr<Pending> m_pending;
};

} // namespace tc::hosted
