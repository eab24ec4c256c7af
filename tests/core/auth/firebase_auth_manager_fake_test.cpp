// The signed-in-user layer over an identity service whose events and answers
// the test controls: what the manager sends to the service, the fallbacks of
// the user document, Google sign-in, and the timing of the streams.

#include "manager_fixture.h"

namespace tc::auth_test {
namespace {

// Fills in the uid and address only. Tests that need a name, photo, phone number or provider data
// set those fields on the result.
AuthUser makeUser(const QString& uid, std::optional<QString> email) {
    AuthUser user;
    user.uid = uid;
    user.email = std::move(email);
    return user;
}

// The manager is not started during set-up: each test first prepares the identity service or the
// Google client and then calls start(), because what the manager finds at its start is part of
// what is tested.
class FakeManagerTest : public ManagerFixture {
protected:
    void start(const FirebaseAuthManagerOptions& o) { startManager(identity, o); }
    void start() { start(options()); }

    FakeIdentityService identity;
};

// --- What reaches the identity service ------------------------------------------

TEST_F(FakeManagerTest, AddressIsTrimmedButThePasswordIsTakenAsGiven) {
    // This one answer serves both the sign-in and the sign-up below; the fake does not compare it
    // with the address it is given.
    identity.signInAnswer = makeUser(QStringLiteral("U1"), QStringLiteral("ann@example.com"));
    start();
    ASSERT_TRUE(userOf(signIn(QStringLiteral(" \tann@example.com \n"), QStringLiteral(" pw 1 "))));
    ASSERT_TRUE(userOf(signUp(QStringLiteral("  ann@example.com"), QStringLiteral("\tpw 2"))));
    ASSERT_EQ(identity.calls.size(), 2u);
    // The fake records its arguments unchanged, so any trimming seen here was done by the manager.
    // Spaces, tabs and newlines go from both ends of the address, while " pw 1 " keeps its spaces,
    // as they may be part of the password.
    EXPECT_EQ(str(identity.calls[0].operation), "signIn");
    EXPECT_EQ(str(identity.calls[0].email), "ann@example.com");
    EXPECT_EQ(str(identity.calls[0].password), " pw 1 ");
    EXPECT_EQ(str(identity.calls[1].operation), "createUser");
    EXPECT_EQ(str(identity.calls[1].email), "ann@example.com");
    EXPECT_EQ(str(identity.calls[1].password), "\tpw 2");
}

// Codes other than the two with their own texts show the service's message.
TEST_F(FakeManagerTest, OtherCodesShowTheServiceMessage) {
    identity.signInAnswer = AuthError{QStringLiteral("user-disabled"),
                                      QStringLiteral("This account has been disabled.")};
    start();
    const auto answer = signIn(QStringLiteral("ann@example.com"), QStringLiteral("secret1"));
    ASSERT_TRUE(answer);
    // The answer has two layers: the outer result holds, since a refused sign-in is not an error
    // for the caller, and the optional inside it is empty, since nobody was signed in.
    EXPECT_FALSE(answer.value());
    EXPECT_EQ(messages.texts(),
              QStringList({QStringLiteral("Error: This account has been disabled.")}));
}

// Covers both outcomes of a reset. The confirmation lets a bar already on display finish, while
// the error replaces it. The address is passed on untrimmed, unlike in a sign-in.
TEST_F(FakeManagerTest, PasswordResetConfirmsWithoutHidingTheCurrentBar) {
    start();
    resetPassword(QStringLiteral(" ann@example.com "));
    ASSERT_EQ(identity.calls.size(), 1u);
    EXPECT_EQ(str(identity.calls[0].email), " ann@example.com "); // as typed
    ASSERT_EQ(messages.bars().size(), 1u);
    EXPECT_EQ(str(messages.bars()[0].text), "Password reset email sent");
    EXPECT_FALSE(messages.bars()[0].hideCurrent);

    // Cleared so that the bar count below covers the second request alone.
    messages.clear();
    identity.resetAnswer = AuthError{QStringLiteral("invalid-email"),
                                     QStringLiteral("The email address is badly formatted.")};
    resetPassword(QStringLiteral("ann"));
    ASSERT_EQ(messages.bars().size(), 1u);
    EXPECT_EQ(str(messages.bars()[0].text), "Error: The email address is badly formatted.");
    EXPECT_TRUE(messages.bars()[0].hideCurrent);
}

TEST_F(FakeManagerTest, NoAnswerAndNoSnackBarOnceTheCallerIsGone) {
    identity.signInAnswer =
        AuthError{QStringLiteral("INVALID_LOGIN_CREDENTIALS"), QStringLiteral("wrong")};
    start();
    bool answered = false;
    {
        // The screen is the context of the call and dies at the end of this block, before the
        // event loop has run. As the fake queues its answer, the answer is certain to come after
        // the caller has gone.
        QObject screen;
        manager->signInWithEmail(messages,
                                 QStringLiteral("ann@example.com"),
                                 QStringLiteral("secret1"),
                                 &screen,
                                 [&answered](SignInAnswer) { answered = true; });
    }
    // An absent callback cannot be waited for, so the loop runs long enough for the queued answer
    // to have been handled.
    spin(100);
    EXPECT_FALSE(answered);
    EXPECT_TRUE(messages.bars().empty());
}

// The document is written even when the screen that signed in is gone.
TEST_F(FakeManagerTest, UserDocumentIsWrittenEvenWhenTheCallerIsGone) {
    identity.signInAnswer = makeUser(QStringLiteral("U1"), QStringLiteral("ann@example.com"));
    start();
    {
        QObject screen;
        manager->signInWithEmail(messages,
                                 QStringLiteral("ann@example.com"),
                                 QStringLiteral("secret1"),
                                 &screen,
                                 [](SignInAnswer) {});
    }
    // There is no callback left to wait for, so the manager's own state shows when the work is
    // done. The fake still reports the user, because its queued call does not depend on the
    // screen.
    ASSERT_TRUE(waitFor([this] { return manager->currentUserRecord().has_value(); }));
    EXPECT_TRUE(storedUserDocument(QStringLiteral("U1")));
}

// --- The user document ----------------------------------------------------------

TEST_F(FakeManagerTest, FirstSignInWritesTheSixKeys) {
    // Each optional field gets a value, so that all six keys appear; a field without a value
    // leaves its key out, as the Google test below shows for the name.
    AuthUser full = makeUser(QStringLiteral("U1"), QStringLiteral("ann@example.com"));
    full.displayName = QStringLiteral("Ann");
    full.photoUrl = QStringLiteral("https://example.com/ann.png");
    full.phoneNumber = QStringLiteral("+15550100");
    identity.signInAnswer = full;
    start();
    ASSERT_TRUE(userOf(signIn(QStringLiteral("ann@example.com"), QStringLiteral("secret1"))));

    const auto stored = storedUserDocument(QStringLiteral("U1"));
    ASSERT_TRUE(stored) << str(stored.error().toString());
    // Comparing the whole map also catches an extra key, which separate lookups would miss.
    EXPECT_EQ(stored->data,
              ValueMap({{QStringLiteral("email"), Value(QStringLiteral("ann@example.com"))},
                        {QStringLiteral("display_name"), Value(QStringLiteral("Ann"))},
                        {QStringLiteral("photo_url"),
                         Value(QStringLiteral("https://example.com/ann.png"))},
                        {QStringLiteral("uid"), Value(QStringLiteral("U1"))},
                        {QStringLiteral("created_time"), Value(now())},
                        {QStringLiteral("phone_number"), Value(QStringLiteral("+15550100"))}}))
        << str(stored->data.debugString());
}

TEST_F(FakeManagerTest, GoogleUserWithoutAnAddressTakesTheFirstProvidersAddress) {
    AuthUser user = makeUser(QStringLiteral("G1"), std::nullopt);
    user.providerData.push_back({QStringLiteral("google.com"),
                                 QStringLiteral("g-123"),
                                 QStringLiteral("first@example.com"),
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt});
    user.providerData.push_back({QStringLiteral("password"),
                                 QStringLiteral("second@example.com"),
                                 QStringLiteral("second@example.com"),
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt});
    identity.signInAnswer = user;
    FakeGoogleSignInClient chooser;
    chooser.chooserAnswer = std::optional<GoogleSignInTokens>(
        GoogleSignInTokens{QStringLiteral("access-1"), QStringLiteral("id-1")});
    // Set before start(), so that the manager has the chooser from the beginning.
    google = &chooser;
    start();

    const auto answer = signInWithGoogle();
    ASSERT_TRUE(userOf(answer));
    EXPECT_TRUE(messages.bars().empty());
    // The chooser is signed out first, so that it always asks.
    EXPECT_EQ(chooser.calls, QStringList({QStringLiteral("signOut"), QStringLiteral("signIn")}));
    ASSERT_EQ(identity.calls.size(), 1u);
    // The chooser's two tokens must arrive in their own fields; having different values, they
    // would show up here if they were swapped.
    ASSERT_TRUE(identity.calls[0].credential);
    EXPECT_EQ(str(identity.calls[0].credential->providerId), "google.com");
    EXPECT_EQ(str(identity.calls[0].credential->accessToken), "access-1");
    EXPECT_EQ(str(identity.calls[0].credential->idToken), "id-1");

    const auto stored = storedUserDocument(QStringLiteral("G1"));
    ASSERT_TRUE(stored) << str(stored.error().toString());
    EXPECT_EQ(stored->data.value(QStringLiteral("email")),
              Value(QStringLiteral("first@example.com")));
    // A missing name leaves the key out of the document instead of storing an empty string.
    EXPECT_FALSE(stored->data.contains(QStringLiteral("display_name")));
}

// Cancelling is neither an error nor an identity failure: the outer result holds, the inner
// optional is empty, no bar appears and the identity service is not asked.
TEST_F(FakeManagerTest, CancelledGoogleDialogAnswersNoneAndDoesNothing) {
    FakeGoogleSignInClient chooser; // answers "cancelled"
    google = &chooser;
    start();
    const auto answer = signInWithGoogle();
    ASSERT_TRUE(answer) << str(answer.error().toString());
    EXPECT_FALSE(answer.value());
    EXPECT_TRUE(messages.bars().empty());
    EXPECT_TRUE(identity.calls.empty());
    EXPECT_FALSE(manager->currentUserRecord());
}

// A failure of the chooser takes another path than a refusal by the identity service: it comes
// back as the outer error with its code intact, and no snack bar is shown.
TEST_F(FakeManagerTest, GoogleClientFailureReachesTheCaller) {
    FakeGoogleSignInClient chooser;
    chooser.chooserAnswer = Error{ErrorCode::Unavailable, QStringLiteral("no network")};
    google = &chooser;
    start();
    const auto answer = signInWithGoogle();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, ErrorCode::Unavailable);
    EXPECT_TRUE(messages.bars().empty());
    EXPECT_TRUE(identity.calls.empty());
}

// --- The streams ----------------------------------------------------------------

TEST_F(FakeManagerTest, FirstEventsComeFromTheCurrentUser) {
    const AuthUser ann = makeUser(QStringLiteral("U1"), QStringLiteral("ann@example.com"));
    // Set without a signal, so the first events can only come from the manager looking up the
    // current user at its start.
    identity.startAs(ann);
    ASSERT_TRUE(storeAs(QStringLiteral("U1"),
                        UsersRecord::collection().document(QStringLiteral("U1")),
                        createUsersRecordData({.email = QStringLiteral("doc@example.com")})));
    // With a hold of a minute, an event that arrives during the wait below cannot have been held:
    // a signed-in start has to pass at once.
    start(options(std::chrono::seconds(60)));
    EXPECT_FALSE(manager->loggedIn()) << "nothing is known before the first event";

    ASSERT_TRUE(waitFor([this] {
        return !streams->users.empty() && !streams->tokens.empty() && !streams->records.empty();
    }));
    EXPECT_EQ(streams->users[0].user, TunecrateFirebaseUser(ann));
    EXPECT_EQ(streams->tokens[0], std::optional<QString>(FakeIdentityService::tokenOf(ann)));
    ASSERT_TRUE(streams->records[0]);
    EXPECT_EQ(str(streams->records[0]->email()), "doc@example.com");
    // Leaves time for duplicates; each stream must have delivered its first value exactly once.
    spin(100);
    EXPECT_EQ(streams->users.size(), 1u);
    EXPECT_EQ(streams->tokens.size(), 1u);
    EXPECT_EQ(streams->records.size(), 1u);
}

// Holds are a second here so that a busy machine cannot make a test of them
// pass or fail by accident; the waits before the events are short.
TEST_F(FakeManagerTest, SignedOutEventRestartsAHeldOne) {
    start(options(std::chrono::seconds(1)));
    spin(100);
    ASSERT_TRUE(streams->users.empty());
    // The 100 ms spent above tell the two events apart. The first one is due about 1000 ms after
    // the start, the second no earlier than about 100 + 950 = 1050 ms, so a first event that was
    // not dropped would arrive too early for the check below.
    const qint64 secondAt = streams->clock.elapsed();
    identity.report(std::nullopt); // held too; the first one is dropped
    ASSERT_TRUE(waitFor([this] { return !streams->users.empty(); }));
    EXPECT_GE(streams->users[0].atMs, secondAt + 950); // timers may fire up to 5 % early
    EXPECT_FALSE(streams->users[0].user.loggedIn());
    // Also rules out that both events are delivered one shortly after the other: two reports
    // within one hold give a single event.
    spin(200);
    EXPECT_EQ(streams->users.size(), 1u);

    // Still signed out: a further signed-out event is held again.
    const qint64 thirdAt = streams->clock.elapsed();
    identity.report(std::nullopt);
    ASSERT_TRUE(waitFor([this] { return streams->users.size() == 2; }));
    EXPECT_GE(streams->users[1].atMs, thirdAt + 950);
}

TEST_F(FakeManagerTest, SignInOverridesAHeldSignedOutEvent) {
    start(options(std::chrono::seconds(1)));
    spin(100);
    const AuthUser ann = makeUser(QStringLiteral("U1"), QStringLiteral("ann@example.com"));
    identity.report(ann);
    // Checked without running the event loop: report() emits directly, so an event that passes at
    // once is already in the stream.
    ASSERT_EQ(streams->users.size(), 1u) << "a sign-in passes at once";
    EXPECT_EQ(streams->users[0].user, TunecrateFirebaseUser(ann));
    // Longer than the one-second hold, so a signed-out event still pending from the start would
    // have fired by now.
    spin(1200);
    EXPECT_EQ(streams->users.size(), 1u) << "the held signed-out event came after all";
    EXPECT_TRUE(manager->loggedIn());

    // A signed-in user's sign-out passes at once, and so does a second sign-in.
    identity.report(std::nullopt);
    identity.report(ann);
    ASSERT_EQ(streams->users.size(), 3u);
    EXPECT_FALSE(streams->users[1].user.loggedIn());
    EXPECT_TRUE(streams->users[2].user.loggedIn());
}

// --- The accessors --------------------------------------------------------------

TEST_F(FakeManagerTest, AccessorsPreferTheLoadedDocument) {
    AuthUser ann = makeUser(QStringLiteral("U1"), QStringLiteral("ann@example.com"));
    // Differs from the "Doc Ann" stored later, so each check shows which source the accessor read.
    ann.displayName = QStringLiteral("Identity Ann");
    identity.startAs(ann);
    start();
    ASSERT_TRUE(waitFor([this] { return manager->loggedIn(); }));

    // No document (yet): the identity user's values.
    EXPECT_FALSE(manager->currentUserRecord());
    EXPECT_EQ(str(manager->currentUserEmail()), "ann@example.com");
    EXPECT_EQ(str(manager->currentUserDisplayName()), "Identity Ann");
    EXPECT_EQ(str(manager->currentUserUid()), "U1");
    EXPECT_EQ(manager->currentUserReference(),
              std::optional(UsersRecord::collection().document(QStringLiteral("U1"))));

    // A document without "email": "" rather than the identity user's address.
    ASSERT_TRUE(update(UsersRecord::collection().document(QStringLiteral("U1")),
                       {{QStringLiteral("display_name"), Value(QStringLiteral("Doc Ann"))}})
                    .error()
                    .code == ErrorCode::NotFound); // update needs an existing document
    // No new sign-in is needed: the manager is already listening to the document and picks it up
    // once it exists.
    ASSERT_TRUE(storeAs(QStringLiteral("U1"),
                        UsersRecord::collection().document(QStringLiteral("U1")),
                        createUsersRecordData({.displayName = QStringLiteral("Doc Ann")})));
    ASSERT_TRUE(waitFor([this] { return manager->currentUserRecord().has_value(); }));
    // As soon as a document is loaded it decides, even for a field it lacks; the identity user's
    // values do not fill its gaps.
    EXPECT_EQ(str(manager->currentUserEmail()), "");
    EXPECT_EQ(str(manager->currentUserDisplayName()), "Doc Ann");
}

TEST_F(FakeManagerTest, FreeAccessorsReadTheInstanceOfThisRun) {
    const AuthUser ann = makeUser(QStringLiteral("U1"), QStringLiteral("ann@example.com"));
    identity.startAs(ann);
    start();
    ASSERT_TRUE(waitFor([this] { return manager->loggedIn(); }));
    // The manager itself is signed in at this point. The free functions go through the registered
    // instance, and without one they answer as for a signed-out user.
    EXPECT_FALSE(tc::loggedIn()) << "no instance set yet";
    EXPECT_EQ(str(tc::currentUserUid()), "");

    FirebaseAuthManager::setInstance(manager.get());
    EXPECT_TRUE(tc::loggedIn());
    EXPECT_EQ(str(tc::currentUserUid()), "U1");
    EXPECT_EQ(tc::currentUserReference(),
              std::optional(UsersRecord::collection().document(QStringLiteral("U1"))));
    EXPECT_EQ(str(tc::currentUserEmail()), "ann@example.com");

    // The test does not reset the instance itself: stopping the manager has to clear it, or the
    // free functions would read a destroyed object.
    stopManager();
    EXPECT_EQ(FirebaseAuthManager::instance(), nullptr);
    EXPECT_FALSE(tc::loggedIn());
    EXPECT_FALSE(tc::currentUserReference());
    EXPECT_FALSE(tc::currentUserRecord());
}

} // namespace
} // namespace tc::auth_test
