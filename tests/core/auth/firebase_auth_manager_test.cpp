// The signed-in-user layer over the embedded identity service and the
// embedded document store, sharing one database file as in the app.

#include "core/auth/embedded_identity_service.h"
#include "manager_fixture.h"

#include <QFile>

#include <sqlite3.h>

namespace tc::auth_test {
namespace {

const QString annEmail = QStringLiteral("ann@example.com");
const QString annPassword = QStringLiteral("correct horse");

// Snack bar texts are compared whole in these tests, the "Error: " prefix included, so a change of
// wording in the manager or the identity service has to be repeated here.
const QString inUseText =
    QStringLiteral("Error: The email is already in use by a different account");
const QString badCredentialsText =
    QStringLiteral("Error: The supplied auth credential is incorrect, malformed or has expired");

// Runs the manager over a real identity service on the base fixture's paths and clock. start()
// comes after the base SetUp() because it uses those, and stop() comes before the base TearDown().
class EmbeddedManagerTest : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        start();
    }
    void TearDown() override {
        stop();
        ManagerFixture::TearDown();
    }

    // Opens the service first, as the manager is started on it. A failed ASSERT leaves start()
    // alone, with identity unset. In SetUp() that still keeps the test body from running.
    void start(const FirebaseAuthManagerOptions& o) {
        EmbeddedIdentityOptions identityOptions;
        identityOptions.databasePath = databasePath();
        identityOptions.sessionFilePath = sessionPath();
        // Cheap hashing keeps sign-ups short. SignInDuringTheHoldDropsTheSignedOutEvent depends on
        // this, because its sign-up must finish within a hold of three seconds.
        identityOptions.hashParams = PasswordHashParams::fastForTests();
        // The capture copies the m_now pointer, not the time, so a service that is already open
        // reads the current value at each call. That lets a test move the time past a wait without
        // sleeping.
        identityOptions.clock = [now = m_now] { return now->load(); };
        auto opened = EmbeddedIdentityService::open(identityOptions);
        ASSERT_TRUE(opened) << str(opened.error().message);
        identity = std::move(opened).value();
        startManager(*identity, o);
    }
    void start() { start(options()); }
    // The manager was started on *identity, so it has to go before the service is destroyed.
    void stop() {
        stopManager();
        identity.reset();
    }
    // A new identity service, store and manager on the same files, as after a
    // restart of the app.
    void restart(const FirebaseAuthManagerOptions& o) {
        stop();
        start(o);
    }

    // Ann has an account (and a user document) and is signed out.
    void createAnn() {
        // Goes through the manager's own sign-up, so the user document is created in the usual
        // way. The wait ensures that the manager has seen the sign-out, and clearing the messages
        // lets a test count just the snack bars it causes itself.
        const auto ann = signUp(annEmail, annPassword);
        // Tells the two ways to fail apart: "none" means the sign-up was answered without a user,
        // otherwise the error itself is printed.
        ASSERT_TRUE(userOf(ann)) << (ann ? "none" : str(ann.error().toString()));
        annUid = userOf(ann)->uid;
        ASSERT_TRUE(signOut());
        ASSERT_TRUE(waitFor([this] { return !manager->loggedIn(); }));
        messages.clear();
    }

    std::unique_ptr<EmbeddedIdentityService> identity;
    // Set by createAnn() and empty in tests that don't call it.
    QString annUid;
};

// --- Failures become snack bars -------------------------------------------------

enum class Action { SignUp, SignIn, Google, GoogleWithClient, PasswordReset };

// One failing action and the single snack bar expected from it. The Google actions use neither
// email nor password, and PasswordReset uses just the email.
struct FailureCase {
    const char* name;
    Action action;
    QString email;
    QString password;
    QString snackBar;
    // GoogleTest finds this by argument-dependent lookup and prints the case name in its reports
    // instead of the raw bytes of the struct.
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class SignInFailureTest : public EmbeddedManagerTest,
                          public ::testing::WithParamInterface<FailureCase> {};

// Ann's account exists in each case, so an address in use and a wrong password can be tried
// against it. After the action there must be exactly one snack bar and nobody signed in, whether
// one asks the manager or the service.
TEST_P(SignInFailureTest, ShowsTheTextOfTheCodeAndAnswersNone) {
    createAnn();
    const FailureCase& c = GetParam();
    FakeGoogleSignInClient chooser;
    // The chooser itself succeeds and hands over an access token, so the failure in
    // GoogleWithClient has to come from the identity service behind it.
    chooser.chooserAnswer =
        std::optional<GoogleSignInTokens>(GoogleSignInTokens{QStringLiteral("access"), {}});

    // Stays empty for PasswordReset, which yields no sign-in answer. That case is judged by its
    // snack bar and the signed-out state.
    std::optional<SignInAnswer> answer;
    switch (c.action) {
    case Action::SignUp:
        answer = signUp(c.email, c.password);
        break;
    case Action::SignIn:
        answer = signIn(c.email, c.password);
        break;
    case Action::Google:
        answer = signInWithGoogle();
        break;
    case Action::GoogleWithClient:
        // The client is set between stopping and starting, so the new manager starts with it. The
        // identity service keeps running, and Ann's account with it.
        stopManager();
        google = &chooser;
        startManager(*identity, options());
        answer = signInWithGoogle();
        break;
    case Action::PasswordReset:
        resetPassword(c.email);
        break;
    }

    if (answer) {
        // Two levels are checked: the outer result must be a success, while the optional user
        // inside it is empty. A refused sign-in is thus no error to the caller, unlike the store
        // failure tested further down.
        ASSERT_TRUE(*answer) << str(answer->error().toString());
        EXPECT_FALSE(answer->value()) << "a failed sign-in answers none";
    }
    ASSERT_EQ(messages.bars().size(), 1u) << str(messages.texts().join(QStringLiteral(" | ")));
    EXPECT_EQ(str(messages.bars()[0].text), str(c.snackBar));
    EXPECT_TRUE(messages.bars()[0].hideCurrent);
    spin(150); // longer than the hold: a held signed-out event would now be out
    EXPECT_FALSE(manager->loggedIn());
    EXPECT_FALSE(manager->currentUserRecord());
    EXPECT_FALSE(identity->currentUser());
    // The chooser is signed out before it is asked to sign in, and the order of the two calls is
    // part of the check.
    if (c.action == Action::GoogleWithClient) {
        EXPECT_EQ(chooser.calls,
                  QStringList({QStringLiteral("signOut"), QStringLiteral("signIn")}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes,
    SignInFailureTest,
    ::testing::Values(
        FailureCase{"SignUpWithAnAddressInUse",
                    Action::SignUp,
                    QStringLiteral(" ANN@example.com "),
                    QStringLiteral("another password"),
                    inUseText},
        FailureCase{"SignInWithAWrongPassword",
                    Action::SignIn,
                    annEmail,
                    QStringLiteral("wrong password"),
                    badCredentialsText},
        FailureCase{"SignInWithAnUnknownAddress",
                    Action::SignIn,
                    QStringLiteral("nobody@example.com"),
                    annPassword,
                    badCredentialsText},
        FailureCase{"SignUpWithABadAddress",
                    Action::SignUp,
                    QStringLiteral("ann.example.com"),
                    annPassword,
                    QStringLiteral("Error: The email address is badly formatted.")},
        FailureCase{"SignInWithABadAddress",
                    Action::SignIn,
                    QStringLiteral("ann@"),
                    annPassword,
                    QStringLiteral("Error: The email address is badly formatted.")},
        FailureCase{"SignUpWithAShortPassword",
                    Action::SignUp,
                    QStringLiteral("bob@example.com"),
                    QStringLiteral("12345"),
                    QStringLiteral("Error: Password should be at least 6 characters")},
        FailureCase{"GoogleWithoutAClient",
                    Action::Google,
                    {},
                    {},
                    QStringLiteral("Error: Google sign-in is not available: this build has no "
                                   "Google sign-in client.")},
        FailureCase{"GoogleWithTheEmbeddedService",
                    Action::GoogleWithClient,
                    {},
                    {},
                    QStringLiteral("Error: Google sign-in is not available: it needs the hosted "
                                   "identity service, and accounts are kept on this computer.")},
        FailureCase{"PasswordReset",
                    Action::PasswordReset,
                    annEmail,
                    {},
                    QStringLiteral("Error: Password reset emails cannot be sent: accounts are "
                                   "kept on this computer and no mail server is configured.")}),
    [](const ::testing::TestParamInfo<FailureCase>& param) {
        // The name becomes part of the test name, so it must be unique in the suite and made of
        // letters, digits and underscores.
        return std::string(param.param.name);
    });

TEST_F(EmbeddedManagerTest, RepeatedFailuresAreThrottledAndTheRightPasswordWorksAfterTheWait) {
    // Five wrong passwords still get the ordinary text. The sixth attempt is refused although its
    // password is right, so the throttle must come before a correct password is accepted.
    createAnn();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(userOf(signIn(annEmail, QStringLiteral("wrong password"))));
    // QStringList(5, text) is a list of five copies, so this checks the number of snack bars as
    // well as their text.
    EXPECT_EQ(messages.texts(), QStringList(5, badCredentialsText));

    messages.clear();
    EXPECT_FALSE(userOf(signIn(annEmail, annPassword)));
    ASSERT_EQ(messages.bars().size(), 1u);
    EXPECT_EQ(str(messages.bars()[0].text),
              "Error: Too many failed sign-in attempts for this address. "
              "Try again in 30 seconds.");
    EXPECT_FALSE(manager->loggedIn());

    // Moves the clock by 30,000 ms, just the wait named in the message, so an attempt at the very
    // end of the wait must already be let through.
    advance(30 * 1000);
    messages.clear();
    const auto ann = signIn(annEmail, annPassword);
    ASSERT_TRUE(userOf(ann));
    EXPECT_EQ(userOf(ann)->uid, annUid);
    EXPECT_TRUE(messages.bars().empty());
    EXPECT_TRUE(manager->loggedIn());
    EXPECT_EQ(str(manager->currentUserEmail()), str(annEmail));
}

// A failure of the document store is not an identity failure: it reaches the
// caller instead of a snack bar.
TEST_F(EmbeddedManagerTest, StoreFailureOfTheUserDocumentReachesTheCaller) {
    // The flag is changed while no manager runs, so the one started next works with a store that
    // sees no signed-in user.
    stopManager();
    m_storeSeesUser = false; // every read and write is refused
    startManager(*identity, options());
    const auto answer = signUp(annEmail, annPassword);
    // Here the outer result itself fails, where a refused sign-in would be a success holding no
    // user.
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, ErrorCode::PermissionDenied);
    EXPECT_TRUE(messages.bars().empty());
}

// --- E-mail addresses -----------------------------------------------------------

TEST_F(EmbeddedManagerTest, AddressIsUsedWithoutSurroundingSpaces) {
    const auto bob = signUp(QStringLiteral("  Bob@Example.com\t"), annPassword);
    ASSERT_TRUE(userOf(bob));
    EXPECT_EQ(userOf(bob)->email, QStringLiteral("Bob@Example.com"));
    const auto stored = storedUserDocument(userOf(bob)->uid);
    ASSERT_TRUE(stored) << str(stored.error().toString());
    EXPECT_EQ(stored->data.value(QStringLiteral("email")),
              Value(QStringLiteral("Bob@Example.com")));
    ASSERT_TRUE(signOut());

    const auto again = signIn(QStringLiteral(" bob@example.com  "), annPassword);
    ASSERT_TRUE(userOf(again)) << str(messages.texts().join(QStringLiteral(" | ")));
    EXPECT_EQ(userOf(again)->uid, userOf(bob)->uid);
}

// --- The user document ----------------------------------------------------------

TEST_F(EmbeddedManagerTest, FirstSignInWritesTheUserDocumentAndLaterOnesLeaveIt) {
    // Compared for equality with created_time below, so the write of the document must see this
    // same instant.
    const Timestamp signUpTime = now();
    const auto ann = signUp(annEmail, annPassword);
    ASSERT_TRUE(userOf(ann));
    const QString uid = userOf(ann)->uid;

    // Written before the sign-up answers, with the keys that have a value.
    ASSERT_TRUE(manager->currentUserRecord());
    EXPECT_EQ(manager->currentUserRecord()->reference().path(), QStringLiteral("users/") + uid);
    auto stored = storedUserDocument(uid);
    ASSERT_TRUE(stored) << str(stored.error().toString());
    // Comparing the whole map also rules out extra keys, such as a display_name stored as null.
    EXPECT_EQ(stored->data,
              ValueMap({{QStringLiteral("email"), Value(annEmail)},
                        {QStringLiteral("uid"), Value(uid)},
                        {QStringLiteral("created_time"), Value(signUpTime)}}))
        << str(stored->data.debugString());

    // The sign-up screen then names the user.
    const auto reference = UsersRecord::collection().document(uid);
    ASSERT_TRUE(
        update(reference, {{QStringLiteral("display_name"), Value(QStringLiteral("Ann"))}}));
    stored = storedUserDocument(uid);
    ASSERT_TRUE(stored);
    // Taken after the display_name update, because that write is a legitimate change of
    // updateTime.
    const Timestamp updated = stored->updateTime;

    ASSERT_TRUE(signOut());
    // An hour passes so that a rewrite at the second sign-in would carry a different updateTime.
    // At an unchanged clock it could go unnoticed.
    advance(3600 * 1000);
    ASSERT_TRUE(userOf(signIn(annEmail, annPassword)));

    stored = storedUserDocument(uid);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->updateTime, updated) << "the second sign-in wrote the document";
    EXPECT_EQ(stored->data.value(QStringLiteral("created_time")), Value(signUpTime));
    EXPECT_EQ(stored->data.value(QStringLiteral("display_name")), Value(QStringLiteral("Ann")));
    ASSERT_TRUE(manager->currentUserRecord());
    EXPECT_EQ(str(manager->currentUserRecord()->displayName()), "Ann");
    EXPECT_EQ(str(manager->currentUserDisplayName()), "Ann");
}

TEST_F(EmbeddedManagerTest, UserDocumentStreamFollowsChangesAndKeepsTheLastGoodValue) {
    const auto ann = signUp(annEmail, annPassword);
    ASSERT_TRUE(userOf(ann));
    const auto reference = UsersRecord::collection().document(userOf(ann)->uid);
    ASSERT_TRUE(
        update(reference, {{QStringLiteral("display_name"), Value(QStringLiteral("Ann"))}}));
    // The stream delivers on its own time, and its entries are optional, so the last one is tested
    // for a value before its name is read.
    ASSERT_TRUE(waitFor([this] {
        return !streams->records.empty() && streams->records.back() &&
               streams->records.back()->displayName() == QStringLiteral("Ann");
    }));
    EXPECT_EQ(str(manager->currentUserDisplayName()), "Ann");

    // A document that can no longer be read as a user is skipped.
    const size_t delivered = streams->records.size();
    // A number in the email field makes the document unreadable as a user. The manager must then
    // keep the record it had, old e-mail included, instead of reporting none.
    ASSERT_TRUE(update(reference, {{QStringLiteral("email"), Value(qint64{42})}}));
    // That nothing arrives can't be waited for, so the event loop runs for a fixed time before the
    // count is compared.
    spin(300);
    EXPECT_EQ(streams->records.size(), delivered);
    ASSERT_TRUE(manager->currentUserRecord());
    EXPECT_EQ(str(manager->currentUserEmail()), str(annEmail));
    EXPECT_EQ(str(manager->currentUserDisplayName()), "Ann");
}

// --- The public profile -----------------------------------------------------------

// What another signed-in user ("bob") gets reading `reference`, through a
// second store on the same file.
Result<DocumentSnapshot> readAsAnotherUser(const QString& path,
                                           const DocumentReference& reference) {
    // The store asks this function who is signed in, and the answer "bob" makes its access rules
    // treat Ann's documents as someone else's.
    auto reader = EmbeddedDocumentStore::open(
        path, [] { return std::optional<QString>(QStringLiteral("bob")); });
    if (!reader)
        return reader.error();
    std::optional<Result<DocumentSnapshot>> result;
    // The callback writes into result by reference. context is declared after result and so is
    // destroyed before it.
    QObject context;
    (*reader)->getDocument(
        reference, &context, [&result](Result<DocumentSnapshot> r) { result = std::move(r); });
    // A timeout becomes an ordinary error, so a caller that polls takes it as no match yet and
    // tries again.
    if (!waitFor([&result] { return result.has_value(); }))
        return Error{ErrorCode::Unknown, QStringLiteral("no answer from the store")};
    return std::move(*result);
}

TEST_F(EmbeddedManagerTest, TheUsersNameIsPublishedInAProfileWhileTheUserDocumentStaysTheirs) {
    const auto ann = signUp(annEmail, annPassword);
    ASSERT_TRUE(userOf(ann));
    const QString uid = userOf(ann)->uid;
    const DocumentReference profile(QStringLiteral("profiles/") + uid);
    // Polls because the profile may appear later than the update that causes it. The maps are
    // compared whole, and a missing profile is an error and no match, so an empty expected map
    // still demands that the document exists.
    const auto profileIs = [&](const ValueMap& expected) {
        return waitFor([&] {
            const auto read = readAsAnotherUser(databasePath(), profile);
            return read && read->data == expected;
        });
    };
    // The account has no name yet: an empty profile, then the name the
    // sign-up screen writes, then a new one.
    EXPECT_TRUE(profileIs(ValueMap{}));
    const auto user = UsersRecord::collection().document(uid);
    ASSERT_TRUE(update(user, {{QStringLiteral("display_name"), Value(QStringLiteral("Ann"))}}));
    EXPECT_TRUE(profileIs({{QStringLiteral("display_name"), Value(QStringLiteral("Ann"))}}));
    // phone_number changes in the same write but is absent from the map expected next, so a
    // profile that copied it would not match.
    ASSERT_TRUE(update(user,
                       {{QStringLiteral("display_name"), Value(QStringLiteral("Ann B."))},
                        {QStringLiteral("photo_url"), Value(QStringLiteral("https://p.example/a"))},
                        {QStringLiteral("phone_number"), Value(QStringLiteral("+15550100"))}}));
    EXPECT_TRUE(
        profileIs({{QStringLiteral("display_name"), Value(QStringLiteral("Ann B."))},
                   {QStringLiteral("photo_url"), Value(QStringLiteral("https://p.example/a"))}}));
    // The e-mail and phone number are not for others to read.
    const auto other = readAsAnotherUser(databasePath(), user);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().code, ErrorCode::PermissionDenied);
}

TEST_F(EmbeddedManagerTest, AUserWithoutAProfileGetsOneWhenTheAppNextRunsSignedIn) {
    const auto ann = signUp(annEmail, annPassword);
    ASSERT_TRUE(userOf(ann));
    const QString uid = userOf(ann)->uid;
    ASSERT_TRUE(update(UsersRecord::collection().document(uid),
                       {{QStringLiteral("display_name"), Value(QStringLiteral("Ann"))}}));
    const DocumentReference profile(QStringLiteral("profiles/") + uid);
    // The profile must be written before the manager stops, otherwise the deletion below could
    // find nothing to remove.
    ASSERT_TRUE(waitFor([&] { return readAsAnotherUser(databasePath(), profile).ok(); }));

    // As a version before profiles left it: a user document and no profile.
    stop();
    // The row is deleted through SQLite directly, behind the store's back, once the manager and
    // its service are stopped.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath()).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "DELETE FROM docstore_documents WHERE collection = (SELECT id FROM "
                           "docstore_collections WHERE path = 'profiles')",
                           nullptr,
                           nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // A DELETE that matches no row also returns SQLITE_OK, so this read is what proves that the
    // profile is gone.
    EXPECT_EQ(readAsAnotherUser(databasePath(), profile).error().code, ErrorCode::NotFound);

    start(); // the session is restored: no sign-in runs
    // With the old profile deleted, the name can only come from the user document.
    EXPECT_TRUE(waitFor([&] {
        const auto read = readAsAnotherUser(databasePath(), profile);
        return read &&
               read->data.value(QStringLiteral("display_name")) == Value(QStringLiteral("Ann"));
    }));
}

// --- Sessions and streams -------------------------------------------------------

TEST_F(EmbeddedManagerTest, RestartKeepsTheSessionUntilSignOut) {
    createAnn();
    ASSERT_TRUE(userOf(signIn(annEmail, annPassword)));

    // A hold far longer than the waits below: nothing here may be held.
    const auto longHold = options(std::chrono::seconds(60));
    restart(longHold);
    ASSERT_TRUE(waitFor([this] { return !streams->users.empty(); }, 5000));
    // Exactly one event, and it is signed in: the restored session must not be preceded by a
    // signed-out report.
    ASSERT_EQ(streams->users.size(), 1u);
    EXPECT_TRUE(streams->users[0].user.loggedIn());
    EXPECT_EQ(streams->users[0].user.uid(), annUid);
    EXPECT_TRUE(manager->loggedIn());
    EXPECT_EQ(manager->currentUserUid(), annUid);
    EXPECT_EQ(manager->currentUserReference(), UsersRecord::collection().document(annUid));
    // The record and the token have waits of their own, as they may arrive after the user event.
    ASSERT_TRUE(waitFor([this] { return manager->currentUserRecord().has_value(); }));
    EXPECT_EQ(str(manager->currentUserEmail()), str(annEmail));
    ASSERT_TRUE(waitFor([this] { return !streams->tokens.empty(); }));
    ASSERT_TRUE(streams->tokens.back());
    EXPECT_FALSE(streams->tokens.back()->isEmpty());

    // Signing out is reported at once and ends the session.
    ASSERT_TRUE(signOut());
    // Five seconds are far less than the hold of sixty, so a sign-out that follows a signed-in
    // state must bypass the hold.
    ASSERT_TRUE(waitFor([this] { return streams->users.size() == 2; }, 5000));
    EXPECT_FALSE(streams->users[1].user.loggedIn());
    EXPECT_FALSE(manager->loggedIn());
    EXPECT_FALSE(manager->currentUserReference());
    EXPECT_EQ(str(manager->currentUserUid()), "");
    EXPECT_EQ(str(manager->currentUserEmail()), "");
    ASSERT_FALSE(streams->records.empty());
    EXPECT_FALSE(streams->records.back());
    EXPECT_FALSE(manager->currentUserRecord());
    ASSERT_FALSE(streams->tokens.empty());
    EXPECT_FALSE(streams->tokens.back());

    restart(longHold);
    // At a signed-out start the empty record and the empty token are delivered straight away. The
    // user event alone is held back.
    ASSERT_TRUE(waitFor([this] { return !streams->records.empty(); }));
    EXPECT_FALSE(streams->records[0]);
    EXPECT_FALSE(identity->currentUser());
    spin(200);
    EXPECT_TRUE(streams->users.empty()) << "the signed-out start is still held";
    EXPECT_FALSE(manager->loggedIn());
    ASSERT_EQ(streams->tokens.size(), 1u);
    EXPECT_FALSE(streams->tokens[0]);
}

TEST_F(EmbeddedManagerTest, SignedOutStartIsReportedAfterOneSecond) {
    // Default options instead of the fixture's options(), so the hold being measured is the
    // default one.
    FirebaseAuthManagerOptions defaults;
    restart(defaults);
    ASSERT_TRUE(waitFor([this] { return !streams->users.empty(); }, 5000));
    // Timers may fire up to 5 % early.
    EXPECT_GE(streams->users[0].atMs, 950);
    EXPECT_FALSE(streams->users[0].user.loggedIn());
    // Leaves time for a second report, which must not come.
    spin(100);
    EXPECT_EQ(streams->users.size(), 1u);
}

TEST_F(EmbeddedManagerTest, SignInDuringTheHoldDropsTheSignedOutEvent) {
    // The hold is long enough for a sign-up with cheap hashing to finish in it.
    restart(options(std::chrono::seconds(3)));
    const auto ann = signUp(annEmail, annPassword);
    ASSERT_TRUE(userOf(ann));
    // Checks the premise of the test: past 3000 ms the signed-out event would be due anyway, and
    // the checks below would say nothing about dropping it.
    ASSERT_LT(streams->clock.elapsed(), 3000) << "the sign-up took longer than the hold";
    spin(100);
    ASSERT_EQ(streams->users.size(), 1u);
    EXPECT_TRUE(streams->users[0].user.loggedIn());
    // This wait is meant to time out, so its result is ignored. Its 3500 ms outlast what is left
    // of the 3000 ms hold.
    waitFor([this] { return streams->users.size() > 1; }, 3500);
    EXPECT_EQ(streams->users.size(), 1u) << "a held signed-out event came after the sign-in";
}

// --- Nothing secret in clear ----------------------------------------------------

TEST_F(EmbeddedManagerTest, DataFilesHoldNoPasswordOrTokenInClear) {
    const QByteArray password = "Tr0ub4dor&3-unlikely";
    const auto ann = signUp(annEmail, QString::fromUtf8(password));
    ASSERT_TRUE(userOf(ann));
    ASSERT_TRUE(waitFor([this] { return !streams->tokens.empty() && streams->tokens.back(); }));
    const QByteArray idToken = streams->tokens.back()->toUtf8();

    QFile sessionFile(sessionPath());
    ASSERT_TRUE(sessionFile.open(QIODevice::ReadOnly));
    const QByteArray sessionText = sessionFile.readAll();
    // The session file holds the token as base64url text. It is decoded so that the raw bytes can
    // be searched for too.
    const QByteArray sessionToken =
        QByteArray::fromBase64(sessionText.trimmed(), QByteArray::Base64UrlEncoding);
    // An empty token would be found in any data, and a very short one could match by chance, so
    // the length is settled before the search.
    ASSERT_GE(sessionToken.size(), 16);
    EXPECT_FALSE(sessionText.contains(password));

    QByteArray stored;
    // SQLite may keep recent writes in a side file while the database is open, so those are
    // searched as well. One that doesn't exist is skipped.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        QFile file(databasePath() + QString::fromLatin1(suffix));
        if (file.open(QIODevice::ReadOnly))
            stored += file.readAll();
    }
    // The search does find what is there: the user document's fields.
    ASSERT_TRUE(stored.contains(annEmail.toUtf8()));
    ASSERT_TRUE(stored.contains(userOf(ann)->uid.toUtf8()));

    // Needs a name because utf16() points into this string's own buffer. Each code unit takes two
    // bytes, so the 20 characters of the password give 40 bytes to search for.
    const QString passwordText = QString::fromUtf8(password);
    // Besides the plain bytes, the password and the session token are looked for as hex and
    // base64, and the password as UTF-16 too, so a merely re-encoded secret also fails the test.
    for (const QByteArray& secret :
         {password,
          password.toBase64(),
          password.toHex(),
          QByteArray(reinterpret_cast<const char*>(passwordText.utf16()), passwordText.size() * 2),
          sessionToken,
          sessionText.trimmed(),
          sessionToken.toHex(),
          sessionToken.toBase64(),
          idToken})
        EXPECT_FALSE(stored.contains(secret)) << secret.toStdString();
}

} // namespace
} // namespace tc::auth_test
