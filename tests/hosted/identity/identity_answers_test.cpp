// Identity-service answers the emulator cannot give, from a loopback stand-in:
// every failure code the client maps, with the code the app sees and the
// snack bar the sign-in screen shows.
#include "hosted/identity/identity_errors.h"
#include "identity_fixture.h"
#include "support/loopback_http_server.h"

#include <QFileInfo>

namespace tc::testing {
namespace {

// The service under test is pointed at an in-process HTTP server, so a test sets the server's
// handler first and then makes the call whose answer it wants to fix. The server belongs to this
// derived class and is therefore destroyed before the service and manager of the base fixture.
class IdentityAnswersTest : public IdentityFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(identity.listen());
        hosted::HostedConfig c = config();
        // The port is read after listen() has succeeded, since the address handed to the service
        // must name the port that was really opened.
        c.authEmulatorHost = QStringLiteral("127.0.0.1:%1").arg(identity.port());
        // The overload with a config is needed here: the plain start() would build its own config
        // and take the host from the environment instead.
        start(c);
    }
    // Status and body are captured by value because the handler runs later, during the event loop,
    // when the arguments of this call are gone. The request is ignored, so one handler serves
    // sign-in, sign-up and provider calls alike.
    void answerWith(int status, const QByteArray& body) {
        identity.setHandler(
            [status, body](const HttpRequest&) { return HttpResponse::json(status, body); });
    }
    LoopbackHttpServer identity;
};

// Builds the error envelope the client parses: serviceError("EMAIL_EXISTS") gives
// {"error":{"code":400,"message":"EMAIL_EXISTS"}}. The status here goes into the body alone; the
// HTTP status is set separately in answerWith(), which is why the 503 row below states it twice.
QByteArray serviceError(const char* message, int status = 400) {
    return QJsonDocument(
               QJsonObject{{QStringLiteral("error"),
                            QJsonObject{{QStringLiteral("code"), status},
                                        {QStringLiteral("message"), QLatin1String(message)}}}})
        .toJson(QJsonDocument::Compact);
}

// Each answer of the service, the client code it becomes (as the official
// clients map it) and the text of the snack bar after a sign-in with it.
TEST_F(IdentityAnswersTest, EveryFailureHasItsClientCodeAndSnackBarText) {
    // The code is checked on the service's own result and the snack bar on what the manager shows,
    // so one row pins both layers. With an empty body the status is not used.
    struct Case {
        const char* name;
        int status;
        QByteArray body; // empty: the connection is dropped
        const char* code;
        const char* snackBar;
    };
    // Text after " : " in the service's message replaces the client's own wording: "WEAK_PASSWORD
    // : Password should be at least 6 characters" shows the part after the colon, while a bare
    // "WEAK_PASSWORD" shows the fixed sentence. An unknown code becomes internal-error but keeps
    // the detail, or the whole message if it has no detail. The body "{}" is not empty, so that
    // row is a real HTTP 500 answer and tests the fallback text with the status in it.
    const std::vector<Case> cases = {
        {"address taken",
         400,
         serviceError("EMAIL_EXISTS"),
         "email-already-in-use",
         "Error: The email is already in use by a different account"},
        // Enumeration protection: one answer for an unknown address and a
        // wrong password.
        {"enumeration-protected wrong address or password",
         400,
         serviceError("INVALID_LOGIN_CREDENTIALS"),
         "invalid-credential",
         "Error: The supplied auth credential is incorrect, malformed or has expired"},
        // The older answers, which tell the two apart.
        {"older answer: wrong password",
         400,
         serviceError("INVALID_PASSWORD"),
         "wrong-password",
         "Error: The password is invalid or the user does not have a password."},
        {"older answer: unknown address",
         400,
         serviceError("EMAIL_NOT_FOUND"),
         "user-not-found",
         "Error: There is no user record corresponding to this identifier. The user may have been "
         "deleted."},
        {"provider token refused",
         400,
         serviceError("INVALID_IDP_RESPONSE"),
         "invalid-credential",
         "Error: The supplied auth credential is incorrect, malformed or has expired"},
        {"weak password, with the service's detail",
         400,
         serviceError("WEAK_PASSWORD : Password should be at least 6 characters"),
         "weak-password",
         "Error: Password should be at least 6 characters"},
        {"weak password, without detail",
         400,
         serviceError("WEAK_PASSWORD"),
         "weak-password",
         "Error: The password must be 6 characters long or more."},
        {"malformed address",
         400,
         serviceError("INVALID_EMAIL"),
         "invalid-email",
         "Error: The email address is badly formatted."},
        {"no address",
         400,
         serviceError("MISSING_EMAIL"),
         "invalid-email",
         "Error: An email address must be provided."},
        {"no password",
         400,
         serviceError("MISSING_PASSWORD"),
         "wrong-password",
         "Error: A password must be provided."},
        {"throttled, with the service's detail",
         400,
         serviceError("TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily "
                      "disabled."),
         "too-many-requests",
         "Error: Access to this account has been temporarily disabled."},
        {"throttled, without detail",
         400,
         serviceError("TOO_MANY_ATTEMPTS_TRY_LATER"),
         "too-many-requests",
         "Error: We have blocked all requests from this device due to unusual activity. Try again "
         "later."},
        {"disabled account",
         400,
         serviceError("USER_DISABLED"),
         "user-disabled",
         "Error: The user account has been disabled by an administrator."},
        {"expired token",
         400,
         serviceError("TOKEN_EXPIRED"),
         "user-token-expired",
         "Error: The user's credential is no longer valid. The user must sign in again."},
        {"deleted user",
         400,
         serviceError("USER_NOT_FOUND"),
         "user-token-expired",
         "Error: The user's credential is no longer valid. The user must sign in again."},
        {"refresh token refused",
         400,
         serviceError("INVALID_REFRESH_TOKEN"),
         "user-token-expired",
         "Error: The user's credential is no longer valid. The user must sign in again."},
        {"identity token refused",
         400,
         serviceError("INVALID_ID_TOKEN"),
         "invalid-user-token",
         "Error: The user's credential is not valid for this project. The user must sign in "
         "again."},
        {"sign-in method off",
         400,
         serviceError("OPERATION_NOT_ALLOWED"),
         "operation-not-allowed",
         "Error: This sign-in method is not enabled for this project."},
        {"password sign-in off",
         400,
         serviceError("PASSWORD_LOGIN_DISABLED"),
         "operation-not-allowed",
         "Error: This sign-in method is not enabled for this project."},
        {"bad API key",
         400,
         serviceError("API key not valid. Please pass a valid API key."),
         "invalid-api-key",
         "Error: The app's API key is not valid for this project."},
        // What the client does not know keeps the service's words.
        {"unknown code with detail",
         400,
         serviceError("SOMETHING_NEW : The service says why."),
         "internal-error",
         "Error: The service says why."},
        {"server failure",
         503,
         serviceError("Backend Error", 503),
         "internal-error",
         "Error: Backend Error"},
        {"answer without an error message",
         500,
         "{}",
         "internal-error",
         "Error: The identity service failed (HTTP 500)."},
        {"transport failure",
         0,
         {},
         "network-request-failed",
         "Error: A network error (such as timeout, interrupted connection or unreachable host) "
         "has occurred."},
    };
    // The rows share one service and one manager. That works because a refused sign-in must leave
    // nobody signed in, which the end of the loop checks before the next row begins.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The transport row takes this branch: its body is {}, an empty QByteArray, and the
        // connection is closed without an answer.
        if (c.body.isEmpty())
            identity.setHandler([](const HttpRequest&) { return HttpResponse::dropped(); });
        else
            answerWith(c.status, c.body);
        // The same handler stays in place for two sign-ins, first on the service directly to see
        // its error code, then through the manager to see the message.
        const auto direct = signIn(QStringLiteral("a@example.com"), QStringLiteral("secret12"));
        // This must stop the test if it fails, because the next line reads error(), which has a
        // meaning only on a failed result.
        ASSERT_FALSE(direct.ok());
        EXPECT_EQ(str(direct.error().code), c.code);

        // Texts from the previous row must go, or the comparison with a one-entry list below would
        // fail from the second row on.
        messages.clear();
        EXPECT_FALSE(managerSignIn(QStringLiteral("a@example.com"), QStringLiteral("secret12")));
        // Comparing the whole list also catches a snack bar shown twice or not at all.
        EXPECT_EQ(messages.texts(), QStringList{QString::fromUtf8(c.snackBar)});
        // A failure must leave no trace in memory or on disk; a leftover session file could bring
        // a user back at the next start.
        EXPECT_FALSE(service->currentUser());
        EXPECT_FALSE(QFileInfo::exists(sessionPath()));
    }
}

// The address is sent as the user meant it, whatever white space was typed
// around it.
TEST_F(IdentityAnswersTest, EveryRequestCarriesTheAddressWithoutSurroundingSpace) {
    // The refusal keeps any of the three calls from signing a user in. Their results do not matter
    // here, as the test looks at what was sent; sign-up gets the same unlikely answer for that
    // reason.
    identity.setHandler([](const HttpRequest&) {
        return HttpResponse::json(400, serviceError("EMAIL_NOT_FOUND"));
    });
    // A space and a tab in front and two spaces behind, so trimming one side, or one character, is
    // not enough.
    const QString typed = QStringLiteral(" \ta@example.com  ");
    // signIn() and signUp() return after their answer has arrived, so the requests are recorded in
    // the order of the calls, which the index loop below depends on.
    signIn(typed, QStringLiteral("secret12"));
    signUp(typed, QStringLiteral("secret12"));
    std::optional<AuthStatus> reset;
    service->sendPasswordResetEmail(typed, &context, [&](AuthStatus s) { reset = s; });
    // The callback writes to a local by reference, so the answer has to be in before the function
    // ends; it also ensures that the third request has been recorded.
    wait(reset);

    const QList<HttpRequest> requests = identity.requests();
    // The loop indexes 0 to 2, so a smaller count has to end the test here. A larger one would
    // mean that a call sent more than one request.
    ASSERT_EQ(requests.size(), 3);
    const QStringList operations = {QStringLiteral("accounts:signInWithPassword"),
                                    QStringLiteral("accounts:signUp"),
                                    QStringLiteral("accounts:sendOobCode")};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(str(operations[i]));
        EXPECT_TRUE(requests[i].path().endsWith(operations[i])) << str(requests[i].path());
        // A body that is not JSON, or has no email field, yields an empty string and fails this
        // comparison rather than crashing.
        EXPECT_EQ(str(QJsonDocument::fromJson(requests[i].body)
                          .object()
                          .value(QLatin1String("email"))
                          .toString()),
                  "a@example.com");
    }
}

// A provider sign-in can answer 200 and still have failed.
TEST_F(IdentityAnswersTest, AProviderAnswerWithErrorOrConfirmationIsAFailure) {
    // The first body carries a complete set of tokens and a user id, so a client that looked for
    // tokens alone would sign the user in. The second has its code cut at " : " and mapped like
    // the same code in an HTTP 400 answer. The third has a code without a mapping of its own and
    // falls back to internal-error.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {R"({"needConfirmation": true, "email": "a@example.com", "localId": "u1", "idToken": "t", "refreshToken": "r", "expiresIn": "3600"})",
         QStringLiteral("account-exists-with-different-credential")},
        {R"({"errorMessage": "INVALID_IDP_RESPONSE : the token has expired"})",
         QStringLiteral("invalid-credential")},
        {R"({"errorMessage": "FEDERATED_USER_ID_ALREADY_LINKED"})",
         QStringLiteral("internal-error")},
    };
    for (const auto& [body, code] : cases) {
        SCOPED_TRACE(body.constData());
        // With status 200 the HTTP layer reports success, which leaves the body as the one sign of
        // failure.
        answerWith(200, body);
        std::optional<AuthResult<AuthUser>> r;
        service->signInWithCredential(
            AuthCredential::google(QStringLiteral("at"), QStringLiteral("it")),
            &context,
            [&](AuthResult<AuthUser> a) { r = a; });
        const auto answer = wait(r);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().code, code);
        // The tokens of the needConfirmation answer must be dropped, neither held as the current
        // user nor written to the session file.
        EXPECT_FALSE(service->currentUser()) << "half signed in";
        EXPECT_FALSE(QFileInfo::exists(sessionPath()));
    }
}

} // namespace
} // namespace tc::testing
