// Google sign-in through the system browser, against a loopback stand-in for
// the authorisation server (the test plays the browser), and the identity
// emulator or, for answers the emulator cannot give, a loopback stand-in for
// the identity service.
#include "hosted/identity/google_desktop_sign_in.h"
#include "hosted/identity/identity_errors.h"
#include "identity_fixture.h"
#include "support/loopback_http_server.h"

#include <QFileInfo>
#include <QNetworkReply>
#include <QUrlQuery>

namespace tc::testing {
namespace {

// What the browser does once the authorisation page is open.
enum class BrowserAnswer { Approve, Decline, WrongState, Nothing };

class GoogleSignInTest : public IdentityFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(tokenEndpoint.listen());
        tokenEndpoint.setHandler([this](const HttpRequest& request) {
            const QUrlQuery form(QString::fromLatin1(request.body));
            exchangedVerifier = form.queryItemValue(QStringLiteral("code_verifier")).toLatin1();
            exchangedRedirect =
                form.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
            if (form.queryItemValue(QStringLiteral("code")) != QLatin1String("the-code"))
                return HttpResponse::json(400, R"({"error": "invalid_grant"})");
            return HttpResponse::json(
                200,
                QJsonDocument(QJsonObject{{QStringLiteral("access_token"), QStringLiteral("at")},
                                          {QStringLiteral("id_token"), idTokenToHandOut}})
                    .toJson());
        });
    }

    hosted::HostedConfig googleConfig() const {
        hosted::HostedConfig c = config();
        c.oauthClientId = QStringLiteral("desktop-client");
        c.oauthAuthorizeUrl = QUrl(QStringLiteral("https://accounts.example.com/auth"));
        c.oauthTokenUrl = tokenEndpoint.baseUrl().resolved(QUrl(QStringLiteral("/token")));
        return c;
    }

    // The sign-in client with a browser that answers as told.
    std::unique_ptr<hosted::GoogleDesktopSignIn> client(BrowserAnswer answer) {
        return std::make_unique<hosted::GoogleDesktopSignIn>(
            googleConfig(), [this, answer](const QUrl& url) {
                openedUrl = url;
                if (answer == BrowserAnswer::Nothing)
                    return true;
                const QUrlQuery query(url);
                QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
                QUrlQuery result;
                const QString state =
                    query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
                result.addQueryItem(QStringLiteral("state"),
                                    answer == BrowserAnswer::WrongState ? state + QLatin1Char('x')
                                                                        : state);
                if (answer == BrowserAnswer::Decline)
                    result.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
                else
                    result.addQueryItem(QStringLiteral("code"), QStringLiteral("the-code"));
                back.setQuery(result);
                QNetworkReply* reply = browser.get(QNetworkRequest(back));
                QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply]() {
                    browserPage = reply->readAll();
                    reply->deleteLater();
                });
                return true;
            });
    }

    Result<std::optional<GoogleSignInTokens>> run(hosted::GoogleDesktopSignIn& google) {
        std::optional<Result<std::optional<GoogleSignInTokens>>> answer;
        google.signIn(&context, [&](Result<std::optional<GoogleSignInTokens>> r) { answer = r; });
        EXPECT_TRUE(waitFor([&] { return answer.has_value(); }, 10000));
        return answer.value_or(Error{ErrorCode::Unknown, QStringLiteral("no answer")});
    }

    LoopbackHttpServer tokenEndpoint;
    QNetworkAccessManager browser;
    QUrl openedUrl;
    QByteArray browserPage;
    QByteArray exchangedVerifier;
    QString exchangedRedirect;
    QString idTokenToHandOut = QStringLiteral("google-id-token");
};

TEST_F(GoogleSignInTest, TheBrowserFlowUsesPkceAndALoopbackRedirect) {
    auto google = client(BrowserAnswer::Approve);
    const auto answer = run(*google);
    ASSERT_TRUE(answer.ok()) << str(answer.error().message);
    ASSERT_TRUE(answer.value().has_value());
    EXPECT_EQ(answer.value()->idToken, QStringLiteral("google-id-token"));
    EXPECT_EQ(answer.value()->accessToken, QStringLiteral("at"));

    const QUrlQuery opened(openedUrl);
    EXPECT_EQ(openedUrl.host(), QStringLiteral("accounts.example.com"));
    EXPECT_EQ(opened.queryItemValue(QStringLiteral("client_id")), QStringLiteral("desktop-client"));
    EXPECT_EQ(opened.queryItemValue(QStringLiteral("code_challenge_method")),
              QStringLiteral("S256"));
    EXPECT_EQ(opened.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
    const QUrl redirect(opened.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(exchangedRedirect, redirect.toString());
    // The verifier sent to the token endpoint is the one the challenge was made from.
    EXPECT_GE(exchangedVerifier.size(), 43);
    EXPECT_LE(exchangedVerifier.size(), 128);
    EXPECT_EQ(hosted::GoogleDesktopSignIn::codeChallenge(exchangedVerifier),
              opened.queryItemValue(QStringLiteral("code_challenge")).toLatin1());
    EXPECT_TRUE(waitFor([&] { return browserPage.contains("Signed in"); }));
}

TEST(PkceTest, TheChallengeIsUnpaddedBase64UrlOfTheSha256) {
    // Computed independently (Python's hashlib and base64.urlsafe_b64encode).
    EXPECT_EQ(
        hosted::GoogleDesktopSignIn::codeChallenge("a-verifier_of.forty~three~characters-123456"),
        QByteArray("dI1_fK0QiGHopccmTgRSpMRxgQvzo8Mdi7tauHh-gyg"));
}

TEST_F(GoogleSignInTest, DeclinedWrongStateAndSilentBrowserEndWithoutSigningIn) {
    auto declined = client(BrowserAnswer::Decline);
    const auto none = run(*declined);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value().has_value())
        << "a declined sign-in answers none, like a cancelled dialog";

    auto forged = client(BrowserAnswer::WrongState);
    const auto refused = run(*forged);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().message.contains(QStringLiteral("did not match")));
    EXPECT_TRUE(exchangedVerifier.isEmpty()) << "a code with a wrong state was exchanged";

    auto silent = client(BrowserAnswer::Nothing);
    silent->setTimeoutMs(300);
    const auto timedOut = run(*silent);
    ASSERT_FALSE(timedOut.ok());
    EXPECT_TRUE(timedOut.error().message.contains(QStringLiteral("timed out")));
    // The listener is closed: the redirect address no longer answers.
    const QUrl redirect(
        QUrlQuery(openedUrl).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    QNetworkReply* late = browser.get(QNetworkRequest(redirect));
    ASSERT_TRUE(waitFor([&] { return late->isFinished(); }));
    EXPECT_NE(late->error(), QNetworkReply::NoError);
    late->deleteLater();
}

TEST_F(GoogleSignInTest, WithoutAClientIdTheButtonSaysItIsNotConfigured) {
    hosted::HostedConfig c = googleConfig();
    c.oauthClientId.clear();
    bool opened = false;
    hosted::GoogleDesktopSignIn google(c, [&](const QUrl&) { return opened = true; });
    const auto answer = run(google);
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(answer.error().message.contains(QStringLiteral("oauth_client_id")));
    EXPECT_FALSE(opened);
}

// The whole Google sign-in of the sign-in screen, on the identity emulator:
// browser, code exchange, credential, user document.
TEST_F(GoogleSignInTest, TheSignInLayerSignsInAGoogleUserEndToEnd) {
    TC_REQUIRE_AUTH_EMULATOR(env);
    const QString email = uniqueEmail();
    idTokenToHandOut = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("sub"), QUuid::createUuid().toString()},
                                  {QStringLiteral("email"), email},
                                  {QStringLiteral("email_verified"), true}})
            .toJson(QJsonDocument::Compact));
    auto google = client(BrowserAnswer::Approve);
    start(config(), google.get());
    std::optional<Result<std::optional<TunecrateFirebaseUser>>> answer;
    manager->signInWithGoogle(messages, &context, [&](auto r) { answer = r; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, 15000));
    ASSERT_TRUE(answer->ok()) << str(answer->error().message);
    ASSERT_TRUE(answer->value().has_value());
    EXPECT_TRUE(messages.texts().isEmpty()) << str(messages.texts().join(QLatin1Char('|')));
    ASSERT_TRUE(service->currentUser());
    EXPECT_EQ(manager->currentUserEmail(), email);
}

} // namespace
} // namespace tc::testing
