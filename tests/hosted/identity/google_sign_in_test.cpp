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
// (Refuse: Google's error answer for a client it will not serve.)
enum class BrowserAnswer { Approve, Decline, Refuse, WrongState, Nothing };

// Runs the sign-in client with both of its partners played by the test: a loopback server takes
// the place of the token endpoint, and a callback that receives the page's address takes the place
// of the browser. What each side saw is kept in the fields, so a test can compare the opened
// address with the later code exchange.
class GoogleSignInTest : public IdentityFixture {
protected:
    void SetUp() override {
        // The server must be listening before a configuration is built, because the token address
        // is made from its base address.
        ASSERT_TRUE(tokenEndpoint.listen());
        tokenEndpoint.setHandler([this](const HttpRequest& request) {
            const QUrlQuery form(QString::fromLatin1(request.body));
            // Recorded before the code is checked, so even a refused exchange leaves a trace. The
            // tests rely on this when they take an empty verifier as proof that no code was
            // exchanged.
            exchangedVerifier = form.queryItemValue(QStringLiteral("code_verifier")).toLatin1();
            exchangedRedirect =
                form.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
            // Accepts the one code that the played browser hands out and answers any other as an
            // authorisation server does for an invalid grant.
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
        // Nothing connects to this address. It is passed to the browser callback, which just reads
        // its query.
        c.oauthAuthorizeUrl = QUrl(QStringLiteral("https://accounts.example.com/auth"));
        c.oauthTokenUrl = tokenEndpoint.baseUrl().resolved(QUrl(QStringLiteral("/token")));
        return c;
    }

    // The sign-in client with a browser that answers as told.
    std::unique_ptr<hosted::GoogleDesktopSignIn> client(BrowserAnswer answer) {
        // The callback keeps a pointer to the fixture, so the client must not be used after the
        // test has ended.
        return std::make_unique<hosted::GoogleDesktopSignIn>(
            googleConfig(), [this, answer](const QUrl& url) {
                openedUrl = url;
                // Reports that the page was opened but never visits the redirect address, like a
                // user who leaves the page alone.
                if (answer == BrowserAnswer::Nothing)
                    return true;
                const QUrlQuery query(url);
                QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
                QUrlQuery result;
                const QString state =
                    query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
                // The altered state comes with the valid code below, so the state is the one thing
                // that tells this answer from a good one.
                result.addQueryItem(QStringLiteral("state"),
                                    answer == BrowserAnswer::WrongState ? state + QLatin1Char('x')
                                                                        : state);
                if (answer == BrowserAnswer::Decline)
                    result.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
                else if (answer == BrowserAnswer::Refuse)
                    result.addQueryItem(QStringLiteral("error"),
                                        QStringLiteral("unauthorized_client"));
                else
                    result.addQueryItem(QStringLiteral("code"), QStringLiteral("the-code"));
                back.setQuery(result);
                // The request is only started here. The listener can answer it once this callback
                // has returned and the event loop runs again, so the page is collected when the
                // reply finishes.
                QNetworkReply* reply = browser.get(QNetworkRequest(back));
                QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply]() {
                    browserPage = reply->readAll();
                    reply->deleteLater();
                });
                return true;
            });
    }

    // Starts the sign-in and runs the event loop until its callback has delivered a result. If
    // none comes within ten seconds, the caller gets an error with an unknown code, so its own
    // checks fail with a message in place of reading an empty value.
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
    // Read when the exchange request arrives, so a test can still change it after the set-up, as
    // the end-to-end test does.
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
    // The redirect address is percent-encoded inside the query and has to be fully decoded before
    // it can be read as an address of its own.
    const QUrl redirect(opened.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
    // The token endpoint must be given the same redirect address as the authorisation page; OAuth
    // servers compare the two.
    EXPECT_EQ(exchangedRedirect, redirect.toString());
    // The verifier sent to the token endpoint is the one the challenge was made from.
    EXPECT_GE(exchangedVerifier.size(), 43);
    EXPECT_LE(exchangedVerifier.size(), 128);
    EXPECT_EQ(hosted::GoogleDesktopSignIn::codeChallenge(exchangedVerifier),
              opened.queryItemValue(QStringLiteral("code_challenge")).toLatin1());
    // The page travels on its own connection and may arrive after the sign-in's result, so it is
    // waited for.
    EXPECT_TRUE(waitFor([&] { return browserPage.contains("Signed in"); }));
}

// A SHA-256 hash has 32 bytes, which makes 43 characters of base64 once the single padding sign is
// dropped. The expected text contains both a hyphen and an underscore, so the standard alphabet
// with its plus and slash would fail here.
TEST(PkceTest, TheChallengeIsUnpaddedBase64UrlOfTheSha256) {
    // Computed independently (Python's hashlib and base64.urlsafe_b64encode).
    EXPECT_EQ(
        hosted::GoogleDesktopSignIn::codeChallenge("a-verifier_of.forty~three~characters-123456"),
        QByteArray("dI1_fK0QiGHopccmTgRSpMRxgQvzo8Mdi7tauHh-gyg"));
}

// Every way the browser flow can end without tokens is a failure with a
// sentence for the user, and closes the listener.
TEST_F(GoogleSignInTest, EveryBrowserFlowWithoutTokensFailsWithItsSentence) {
    struct Case {
        const char* name;
        BrowserAnswer answer;
        ErrorCode code;
        const char* message; // contained in the failure's message
        const char* page;    // the browser page's title; none without an answer
    };
    const std::vector<Case> cases = {
        {"declined",
         BrowserAnswer::Decline,
         ErrorCode::Cancelled,
         "Google sign-in was cancelled in the browser. Nothing was signed in.",
         "Sign-in cancelled"},
        {"refused by Google",
         BrowserAnswer::Refuse,
         ErrorCode::Unauthenticated,
         "Google sign-in failed: Google answered \"unauthorized_client\".",
         "Sign-in failed"},
        // Not an answer of this sign-in: it waits on, until its time is up.
        {"only another sign-in's state",
         BrowserAnswer::WrongState,
         ErrorCode::Unauthenticated,
         "timed out",
         nullptr},
        {"no answer in time",
         BrowserAnswer::Nothing,
         ErrorCode::Unauthenticated,
         "timed out",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all cases of the loop, and a page left from the case before
        // could satisfy the title check.
        browserPage.clear();
        auto google = client(c.answer);
        // These two flows end by running out of time, so they get 300 ms to keep the test short.
        // The others end with an answer and get ten seconds, so that a slow machine does not turn
        // them into timeouts.
        const bool waitsOut =
            c.answer == BrowserAnswer::Nothing || c.answer == BrowserAnswer::WrongState;
        google->setTimeoutMs(waitsOut ? 300 : 10000);
        const auto answer = run(*google);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code, c.code);
        EXPECT_TRUE(answer.error().message.contains(QString::fromUtf8(c.message)))
            << str(answer.error().message);
        // Holds across the whole loop without a reset, since none of the cases may reach the token
        // endpoint.
        EXPECT_TRUE(exchangedVerifier.isEmpty()) << "a code was exchanged";
        if (c.page) {
            EXPECT_TRUE(waitFor([&] { return browserPage.contains(c.page); }));
        }
        // The listener is closed: the redirect address no longer answers.
        const QUrl redirect(QUrlQuery(openedUrl).queryItemValue(QStringLiteral("redirect_uri"),
                                                                QUrl::FullyDecoded));
        // The client still exists at this point, so it is the end of the flow that has to close
        // the listener and not the client's destruction.
        QNetworkReply* late = browser.get(QNetworkRequest(redirect));
        ASSERT_TRUE(waitFor([&] { return late->isFinished(); }));
        EXPECT_NE(late->error(), QNetworkReply::NoError);
        late->deleteLater();
    }
}

// Other requests reach the listener before the browser's redirect (the
// favicon, a page or program probing the port, an old tab's answer): each is
// not found, and the sign-in still completes with the real redirect.
TEST_F(GoogleSignInTest, StrayRequestsAreNotFoundAndTheSignInWaitsForItsRedirect) {
    // One request that must not count as the answer. The last two rows of the list carry the right
    // code and state and differ from the real redirect in just the path or the method.
    struct Stray {
        const char* name;
        QByteArray verb;
        QString target; // "{state}" is this sign-in's state
    };
    const std::vector<Stray> strays = {
        {"favicon", "GET", QStringLiteral("/favicon.ico")},
        {"no query", "GET", QStringLiteral("/")},
        {"a code without a state", "GET", QStringLiteral("/?code=the-code")},
        {"another sign-in's state", "GET", QStringLiteral("/?code=the-code&state=not-this-one")},
        {"another sign-in's refusal", "GET", QStringLiteral("/?error=access_denied&state=x")},
        {"an empty state", "GET", QStringLiteral("/?code=the-code&state=")},
        {"the right state on another path",
         "GET",
         QStringLiteral("/other?code=the-code&state={state}")},
        {"the right state, not a GET", "POST", QStringLiteral("/?code=the-code&state={state}")},
    };
    std::vector<int> statuses;
    QUrl redirect;
    QString state;
    // This browser answers nothing by itself. It notes the redirect address and the state, and the
    // test sends the requests one by one.
    hosted::GoogleDesktopSignIn google(googleConfig(), [&](const QUrl& url) {
        openedUrl = url;
        const QUrlQuery query(url);
        redirect = QUrl(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        return true;
    });
    std::optional<Result<std::optional<GoogleSignInTokens>>> answer;
    google.signIn(&context, [&](Result<std::optional<GoogleSignInTokens>> r) { answer = r; });
    // The state is filled in by the browser callback, so a value here means that the page was
    // opened and its redirect address is known.
    ASSERT_TRUE(waitFor([&] { return !state.isEmpty(); }));

    for (const Stray& stray : strays) {
        SCOPED_TRACE(stray.name);
        QString target = stray.target;
        target.replace(QStringLiteral("{state}"), state);
        // The verb is passed as text because the list mixes GET and POST. The target begins with a
        // slash and is appended to the redirect address as it stands.
        QNetworkReply* reply = browser.sendCustomRequest(
            QNetworkRequest(QUrl(redirect.toString() + target)), stray.verb);
        ASSERT_TRUE(waitFor([&] { return reply->isFinished(); }));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        reply->deleteLater();
        // Checked after each request, so the trace names the one that ended the sign-in.
        EXPECT_FALSE(answer.has_value()) << "a stray request ended the sign-in";
    }
    EXPECT_TRUE(exchangedVerifier.isEmpty()) << "a stray code was exchanged";

    // Uses the same code and state as the strays that were turned away, now as a GET on the
    // redirect address itself. Success shows that they did not use up the attempt.
    QUrl back = redirect;
    QUrlQuery result;
    result.addQueryItem(QStringLiteral("code"), QStringLiteral("the-code"));
    result.addQueryItem(QStringLiteral("state"), state);
    back.setQuery(result);
    QNetworkReply* real = browser.get(QNetworkRequest(back));
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, 10000));
    ASSERT_TRUE(answer->ok()) << str(answer->error().message);
    ASSERT_TRUE(answer->value().has_value());
    EXPECT_EQ(answer->value()->idToken, QStringLiteral("google-id-token"));
    // The result and the browser's page arrive separately, so the reply needs its own wait before
    // it is read.
    ASSERT_TRUE(waitFor([&] { return real->isFinished(); }));
    EXPECT_TRUE(real->readAll().contains("Signed in"));
    real->deleteLater();
}

TEST_F(GoogleSignInTest, WithoutAClientIdTheButtonSaysItIsNotConfigured) {
    hosted::HostedConfig c = googleConfig();
    // Everything else stays configured, so the failure can be put down to the client id alone.
    c.oauthClientId.clear();
    bool opened = false;
    // The assignment also gives the return value: the flag is set and the callback reports that
    // the page was opened. It must still be false at the end, since the missing id is to be
    // noticed before a browser is started.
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
    // The emulator takes plain JSON claims where the real service requires a signed token. The
    // random subject and the unique address make this a new user on each run, so accounts left
    // from earlier runs do not matter.
    idTokenToHandOut = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("sub"), QUuid::createUuid().toString()},
                                  {QStringLiteral("email"), email},
                                  {QStringLiteral("email_verified"), true}})
            .toJson(QJsonDocument::Compact));
    auto google = client(BrowserAnswer::Approve);
    // The sign-in layer gets a plain pointer, and the client stays owned by this test until its
    // end.
    start(config(), google.get());
    std::optional<Result<std::optional<TunecrateFirebaseUser>>> answer;
    manager->signInWithGoogle(messages, &context, [&](auto r) { answer = r; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, 15000));
    ASSERT_TRUE(answer->ok()) << str(answer->error().message);
    ASSERT_TRUE(answer->value().has_value());
    // A successful sign-in must not leave a message on the screen.
    EXPECT_TRUE(messages.texts().isEmpty()) << str(messages.texts().join(QLatin1Char('|')));
    ASSERT_TRUE(service->currentUser());
    EXPECT_EQ(manager->currentUserEmail(), email);
}

// The sign-in layer over the whole browser flow, with a loopback stand-in for
// the identity service (for the answers the emulator cannot give).
class GoogleFlowAnswersTest : public GoogleSignInTest {
protected:
    void SetUp() override {
        // The base set-up starts the token endpoint, which these flows need as well before they
        // get to the identity service.
        GoogleSignInTest::SetUp();
        ASSERT_TRUE(identity.listen());
        // Gives the same body to every request. The body is read when a request comes in, so a
        // test sets it after the set-up and before the sign-in.
        identity.setHandler(
            [this](const HttpRequest&) { return HttpResponse::json(200, identityAnswer); });
    }

    // The sign-in screen's Google sign-in, the browser answering as told.
    Result<std::optional<TunecrateFirebaseUser>> signInWithGoogle(BrowserAnswer answer) {
        // Kept in a field and not in a local variable, because the layer holds a plain pointer to
        // it and is still questioned after this function has returned.
        google = client(answer);
        hosted::HostedConfig c = config();
        c.authEmulatorHost = QStringLiteral("127.0.0.1:%1").arg(identity.port());
        start(c, google.get());
        std::optional<Result<std::optional<TunecrateFirebaseUser>>> result;
        manager->signInWithGoogle(messages, &context, [&](auto r) { result = r; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }, 15000));
        return result.value_or(Error{ErrorCode::Unknown, QStringLiteral("no answer")});
    }

    // Looks in memory and on disk: a session or profile file left behind would show a sign-in that
    // was half carried out.
    void expectNobodySignedIn() {
        EXPECT_FALSE(service->currentUser()) << "half signed in";
        EXPECT_FALSE(manager->loggedIn());
        EXPECT_FALSE(manager->currentUserRecord());
        EXPECT_FALSE(QFileInfo::exists(sessionPath()));
        EXPECT_FALSE(QFileInfo::exists(profilePath()));
    }

    LoopbackHttpServer identity;
    QByteArray identityAnswer = "{}";
    std::unique_ptr<hosted::GoogleDesktopSignIn> google;
};

// The cancel goes to the screen (which shows its sentence: the browser's page
// is outside the app) without a word to the identity service.
TEST_F(GoogleFlowAnswersTest, ACancelInTheBrowserReachesTheScreenAndSignsNobodyIn) {
    const auto answer = signInWithGoogle(BrowserAnswer::Decline);
    // A cancel is a failure with its own code, unlike the account that needs confirmation, where
    // the result is fine but holds no user.
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code, ErrorCode::Cancelled);
    EXPECT_EQ(str(answer.error().message),
              "Google sign-in was cancelled in the browser. Nothing was signed in.");
    EXPECT_TRUE(messages.texts().isEmpty()) << "the sign-in layer showed a snack bar of its own";
    // The flow stops at the browser's refusal, before there is any token that could be offered to
    // the identity service.
    EXPECT_EQ(identity.requestCount(), 0);
    expectNobodySignedIn();
}

// Google approved, but the identity service holds an account with the same
// address under another provider: it answers 200 with needConfirmation.
TEST_F(GoogleFlowAnswersTest, AnAccountNeedingConfirmationShowsItsSnackBarAndSignsNobodyIn) {
    // The answer also carries an identity token and a refresh token, so it looks like a success to
    // code that checks the status or the tokens alone. The confirmation flag has to outweigh them.
    identityAnswer =
        R"({"needConfirmation": true, "email": "a@example.com", "localId": "u1",)"
        R"( "federatedId": "https://accounts.google.com/1", "idToken": "t", "refreshToken": "r",)"
        R"( "expiresIn": "3600"})";
    const auto answer = signInWithGoogle(BrowserAnswer::Approve);
    ASSERT_TRUE(answer.ok()) << str(answer.error().message);
    // No error and no user: the layer has already shown the message itself, and the screen has
    // nothing to add.
    EXPECT_FALSE(answer.value().has_value());
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral(
                  "Error: An account already exists with the same email address but different "
                  "sign-in credentials. Sign in using a provider associated with this email "
                  "address.")});
    // The browser's code was exchanged and its identity token offered.
    ASSERT_EQ(identity.requestCount(), 1);
    // The count is asserted first because taking the first element needs a list that is not empty.
    const HttpRequest offered = identity.requests().constFirst();
    EXPECT_TRUE(offered.path().endsWith(QLatin1String("accounts:signInWithIdp")));
    // The token sits in a form-encoded string inside the JSON body. Its value is the one the token
    // endpoint handed out, which ties the two halves of the flow together.
    EXPECT_TRUE(QJsonDocument::fromJson(offered.body)
                    .object()
                    .value(QLatin1String("postBody"))
                    .toString()
                    .contains(QLatin1String("id_token=google-id-token")));
    expectNobodySignedIn();
}

} // namespace
} // namespace tc::testing
