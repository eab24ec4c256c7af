// The hosted identity service against the identity emulator.
#include "hosted/identity/identity_errors.h"
#include "identity_fixture.h"
#include "support/store/file_modes.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>

namespace tc::testing {
namespace {

// Accounts live in the emulator, outside the test's temporary folder, and are not removed
// afterwards. The tests therefore take their addresses from uniqueEmail() and do not expect an
// empty project.
class IdentityEmulatorTest : public IdentityFixture {
protected:
    void SetUp() override {
        TC_REQUIRE_AUTH_EMULATOR(env);
        start();
    }
};

TEST_F(IdentityEmulatorTest, SignUpSignsInAndTheTokenIsTheServicesOwn) {
    // A spy records signals from its construction on, so it is created before the sign-up it has
    // to observe.
    QSignalSpy states(service.get(), &IdentityService::authStateChanged);
    const QString email = uniqueEmail();
    // The address is padded with spaces on purpose; the user that comes back must carry it without
    // them.
    const auto user =
        signUp(QStringLiteral("  ") + email + QStringLiteral(" "), QStringLiteral("secret12"));
    ASSERT_TRUE(user.ok()) << str(user.error().message);
    EXPECT_EQ(user->email, email);
    ASSERT_TRUE(service->currentUser());
    EXPECT_EQ(service->currentUser()->uid, user->uid);
    // One sign-up must be announced once. A second emission, for instance one for the account and
    // one for its profile, would fail here.
    ASSERT_EQ(states.count(), 1);
    ASSERT_EQ(user->providerData.size(), 1u);
    EXPECT_EQ(user->providerData[0].providerId, QStringLiteral("password"));

    const auto token = idToken();
    ASSERT_TRUE(token.ok());
    // The emulator's tokens are unsigned JWTs whose claims name the user.
    const QByteArray claims = QByteArray::fromBase64(
        token->split(QLatin1Char('.')).value(1).toLatin1(), QByteArray::Base64UrlEncoding);
    // Split at the dots, part 1 of a JWT is its payload, in the URL-safe base64 alphabet. value(1)
    // gives an empty string if there is no dot, so a malformed token ends as a failed comparison
    // and not as a read past the list.
    EXPECT_EQ(QJsonDocument::fromJson(claims).object().value(QLatin1String("user_id")).toString(),
              user->uid);
}

// Every failure the emulator can give, with the snack bar the sign-in layer shows.
TEST_F(IdentityEmulatorTest, EachFailureHasItsCodeAndSnackBarText) {
    // Two accounts are prepared: one that exists, for the "taken" and "wrong password" rows, and
    // one that is disabled after its creation.
    const QString taken = uniqueEmail();
    ASSERT_TRUE(signUp(taken, QStringLiteral("secret12")).ok());
    const QString disabled = uniqueEmail();
    const auto disabledUser = signUp(disabled, QStringLiteral("secret12"));
    ASSERT_TRUE(disabledUser.ok());
    // Disabling goes through the admin endpoint and names the account by its uid. The answer is
    // not looked at; if the update failed, the "disabled account" row would sign in and fail the
    // test.
    emulatorAdmin(
        "POST",
        QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:update"),
        {{QStringLiteral("localId"), disabledUser->uid}, {QStringLiteral("disableUser"), true}});
    // A sign-up leaves its user signed in, and the loop expects no current user after each
    // refusal, so the session has to end first.
    ASSERT_TRUE(signOut().ok());

    // create chooses between sign-up and sign-in, since some failures occur in just one of them.
    struct Case {
        const char* name;
        bool create;
        QString email;
        QString password;
        QString code;
        QString snackBar;
    };
    // Each row has a single reason to fail. The disabled account is given its correct password, so
    // the refusal comes from its state; "12" is shorter than the six characters required, under an
    // address that is still free.
    const std::vector<Case> cases = {
        {"address taken",
         true,
         taken,
         QStringLiteral("secret12"),
         QStringLiteral("email-already-in-use"),
         QStringLiteral("Error: The email is already in use by a different account")},
        {"wrong password",
         false,
         taken,
         QStringLiteral("wrong-one"),
         QStringLiteral("wrong-password"),
         QStringLiteral("Error: The password is invalid or the user does not have a password.")},
        {"unknown address",
         false,
         uniqueEmail(),
         QStringLiteral("secret12"),
         QStringLiteral("user-not-found"),
         QStringLiteral("Error: There is no user record corresponding to this identifier. The user "
                        "may have been "
                        "deleted.")},
        {"weak password",
         true,
         uniqueEmail(),
         QStringLiteral("12"),
         QStringLiteral("weak-password"),
         QStringLiteral("Error: Password should be at least 6 characters")},
        {"malformed address",
         true,
         QStringLiteral("not-an-address"),
         QStringLiteral("secret12"),
         QStringLiteral("invalid-email"),
         QStringLiteral("Error: The email address is badly formatted.")},
        {"disabled account",
         false,
         disabled,
         QStringLiteral("secret12"),
         QStringLiteral("user-disabled"),
         QStringLiteral("Error: The user account has been disabled by an administrator.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The attempt is made directly and then again through the manager. This needs the refused
        // call to change nothing on the server: had the weak sign-up created an account, the
        // second attempt would report a taken address instead.
        const auto direct = c.create ? signUp(c.email, c.password) : signIn(c.email, c.password);
        ASSERT_FALSE(direct.ok());
        EXPECT_EQ(direct.error().code, c.code);
        EXPECT_FALSE(service->currentUser());

        messages.clear();
        // Empty means that no answer has come yet, which keeps a pending call apart from one
        // answered with false.
        std::optional<bool> signedIn;
        // The manager can succeed without giving a user, so both levels are tested: a result that
        // is ok but holds nullopt counts as not signed in.
        auto done = [&](Result<std::optional<TunecrateFirebaseUser>> r) {
            signedIn = r.ok() && r->has_value();
        };
        if (c.create)
            manager->createAccountWithEmail(messages, c.email, c.password, &context, done);
        else
            manager->signInWithEmail(messages, c.email, c.password, &context, done);
        // The value is dereferenced on the next line, so a timeout has to end the test here.
        ASSERT_TRUE(waitFor([&] { return signedIn.has_value(); }, 15000));
        EXPECT_FALSE(*signedIn);
        EXPECT_EQ(messages.texts(), QStringList{c.snackBar});
    }
}

TEST_F(IdentityEmulatorTest, APasswordResetEmailIsSentToTheAddress) {
    // The account has to exist first, because the emulator refuses a reset for an unknown address,
    // as the second half of this test shows.
    const QString email = uniqueEmail();
    ASSERT_TRUE(signUp(email, QStringLiteral("secret12")).ok());
    std::optional<AuthStatus> sent;
    service->sendPasswordResetEmail(email, &context, [&](AuthStatus s) { sent = s; });
    ASSERT_TRUE(wait(sent).ok());

    // The emulator lists the codes it would have mailed by project, so the path must use the same
    // project id as the service.
    const QJsonArray codes =
        emulatorAdmin("GET",
                      QStringLiteral("/emulator/v1/projects/%1/oobCodes").arg(config().projectId))
            .value(QLatin1String("oobCodes"))
            .toArray();
    // Other accounts may have codes in the same list, so the test searches for the address
    // together with the request type and does not rely on position or count.
    bool found = false;
    for (const QJsonValue& code : codes)
        found = found ||
                (code[QLatin1String("email")].toString() == email &&
                 code[QLatin1String("requestType")].toString() == QLatin1String("PASSWORD_RESET"));
    EXPECT_TRUE(found) << "no reset code for the address";

    // This address was generated just now and has no account, which makes it the unknown one.
    std::optional<AuthStatus> unknown;
    service->sendPasswordResetEmail(uniqueEmail(), &context, [&](AuthStatus s) { unknown = s; });
    const AuthStatus refused = wait(unknown);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, QStringLiteral("user-not-found"));
}

TEST_F(IdentityEmulatorTest, ARestartKeepsTheSessionAndSignOutForgetsIt) {
    const QString email = uniqueEmail();
    const auto user = signUp(email, QStringLiteral("secret12"));
    ASSERT_TRUE(user.ok());
    // The file is polled for, so the test does not depend on its being written before the sign-up
    // answers.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(sessionPath()); }));
    // The leading zero makes this octal: read and write for the owner, nothing for group and
    // others.
    EXPECT_EQ(modeOf(sessionPath()), 0600);
    EXPECT_EQ(modeOf(profilePath()), 0600);
    QFile profile(profilePath());
    ASSERT_TRUE(profile.open(QIODevice::ReadOnly));
    // The match is case-sensitive and finds key names such as idToken and refreshToken anywhere in
    // the file.
    EXPECT_FALSE(profile.readAll().contains("Token")) << "the profile holds no token";

    start(); // a new run on the same folder
    // There is no wait between start() and this check: the user must be restored from the files
    // while the service is being built, before any network answer.
    ASSERT_TRUE(service->currentUser());
    EXPECT_EQ(service->currentUser()->uid, user->uid);
    EXPECT_EQ(service->currentUser()->email, email);
    const auto token = idToken(); // fetched with the saved refresh token
    ASSERT_TRUE(token.ok()) << str(token.error().message);

    ASSERT_TRUE(signOut().ok());
    // Both files must be gone, not just the token, or the next start could show a user who cannot
    // be authenticated.
    EXPECT_FALSE(QFileInfo::exists(sessionPath()));
    EXPECT_FALSE(QFileInfo::exists(profilePath()));
    start();
    EXPECT_FALSE(service->currentUser());
    // With nobody signed in the call still has to answer, with an error, or the caller would wait
    // for its callback until the timeout.
    EXPECT_EQ(idToken().error().code, QString(AuthErrorCode::NoCurrentUser));
}

TEST_F(IdentityEmulatorTest, AnExpiringTokenIsRefreshedWithoutTheUserNoticing) {
    ASSERT_TRUE(signUp(uniqueEmail(), QStringLiteral("secret12")).ok());
    const QString first = idToken().value();
    // Both spies start after the sign-up, so its own signals are not in the counts below.
    QSignalSpy states(service.get(), &IdentityService::authStateChanged);
    QSignalSpy tokens(service.get(), &IdentityService::idTokenChanged);
    // 3600 * 1000 ms is one hour. A token valid for an hour or less is inside this margin as soon
    // as it is issued.
    service->setRefreshMarginMs(3600 * 1000); // every token counts as about to expire
    // The size is fixed up front because the callbacks keep references to the elements; growing
    // the vector later would move them.
    std::vector<std::optional<AuthResult<QString>>> answers(3);
    for (auto& answer : answers) // three asks at once share one refresh
        service->getIdToken(&context, [&answer](AuthResult<QString> a) { answer = a; });
    ASSERT_TRUE(waitFor([&] { return answers[2].has_value(); }, 15000));
    for (const auto& answer : answers)
        EXPECT_TRUE(answer->ok());
    EXPECT_EQ(states.count(), 0) << "the user saw a sign-out or sign-in";
    // A lower bound is used, since under this margin the new token counts as expiring too and may
    // be refreshed again.
    EXPECT_GE(tokens.count(), 1);
    EXPECT_TRUE(service->currentUser());
    (void)first;
}

TEST_F(IdentityEmulatorTest, ARefusedRefreshSignsTheUserOutAndForgetsTheSession) {
    const auto user = signUp(uniqueEmail(), QStringLiteral("secret12"));
    ASSERT_TRUE(user.ok());
    // The session file must be seen to exist first; otherwise its absence at the end would prove
    // nothing.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(sessionPath()); }));
    // The account is deleted behind the client's back: the service still holds a user and a
    // refresh token that the server no longer accepts.
    emulatorAdmin("POST",
                  QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:delete"),
                  {{QStringLiteral("localId"), user->uid}});
    QSignalSpy states(service.get(), &IdentityService::authStateChanged);
    std::optional<Result<QString>> answer;
    service->token(true, &context, [&](Result<QString> r) { answer = r; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, 15000));
    ASSERT_FALSE(answer->ok());
    // token() answers with the general Result and its ErrorCode, unlike getIdToken(), whose errors
    // carry string codes. The refusal has to arrive here as Unauthenticated.
    EXPECT_EQ(answer->error().code, ErrorCode::Unauthenticated);
    EXPECT_FALSE(service->currentUser());
    // The forced sign-out is announced once, so listeners learn of it without asking for a token
    // themselves.
    EXPECT_EQ(states.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(profilePath()));
    EXPECT_FALSE(QFileInfo::exists(sessionPath())) << "the refused refresh token was kept";
}

TEST_F(IdentityEmulatorTest, AGoogleCredentialSignsInWithTheAccountsProfile) {
    const QString email = uniqueEmail();
    // The emulator accepts plain JSON claims in place of a signed Google token. A new sub for each
    // run makes this a new Google account, not one already tied to an earlier run's address.
    const QByteArray claims =
        QJsonDocument(QJsonObject{{QStringLiteral("sub"), QUuid::createUuid().toString()},
                                  {QStringLiteral("email"), email},
                                  {QStringLiteral("email_verified"), true},
                                  {QStringLiteral("name"), QStringLiteral("Gee Tester")}})
            .toJson(QJsonDocument::Compact);
    std::optional<AuthResult<AuthUser>> r;
    service->signInWithCredential(AuthCredential::google({}, QString::fromUtf8(claims)),
                                  &context,
                                  [&](AuthResult<AuthUser> a) { r = a; });
    const auto user = wait(r);
    ASSERT_TRUE(user.ok()) << str(user.error().message);
    EXPECT_EQ(user->email, email);
    // The name comes from the claims, so this shows that the provider's profile reaches the user
    // object.
    EXPECT_EQ(user->displayName, QStringLiteral("Gee Tester"));
    ASSERT_EQ(user->providerData.size(), 1u);
    EXPECT_EQ(user->providerData[0].providerId, QStringLiteral("google.com"));
}

} // namespace
} // namespace tc::testing
