/*
 * Tests EmbeddedIdentityService on real database and session files in a temporary folder, with a
 * clock that the tests move by hand. The service answers through callbacks, so signUp(), signIn(),
 * signOut() and idToken() go through await(), which pumps the event loop until the one result is
 * in and lets the tests read as plain steps. reopen() stands for a restart: it drops the service
 * and opens a new one on the same files, so what survives must have been stored. The tests go from
 * failure answers through accounts and sessions to delivery and the lock after repeated failures.
 */
#include "core/auth/embedded_identity_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>

namespace tc {
namespace {

constexpr qint64 second = 1000;
const QString annEmail = QStringLiteral("ann@example.com");
const QString annPassword = QStringLiteral("correct horse");

const QString invalidLoginMessage =
    QStringLiteral("The supplied auth credential is incorrect, malformed or has expired.");

// Runs the event loop until done() holds or 10 s have passed.
template <typename Predicate> bool waitUntil(Predicate done) {
    // When the condition already holds, no event is processed, so a callback still in the queue
    // has not been delivered when this returns.
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked again because the loop also ends at the time limit.
    return done();
}

// Waits for the one result of an asynchronous call, pumping the event loop.
template <typename T, typename Start> AuthResult<T> await(Start start) {
    // Declared before `context` and so destroyed after it. The callback writes here by reference;
    // once await() has returned, even after a timeout, the context is gone and a late answer is
    // dropped instead of written to a dead variable.
    std::optional<AuthResult<T>> result;
    QObject context;
    start(&context, [&result](AuthResult<T> r) { result = std::move(r); });
    // A timeout comes back as an ordinary AuthError, so the caller's own check fails with that
    // code and the test does not hang.
    if (!waitUntil([&result] { return result.has_value(); }))
        return AuthError{QStringLiteral("test-timeout"), QStringLiteral("no result in 10 s")};
    return *result;
}

// Records what a service's two streams report.
struct StreamRecorder {
    // Qt signals are not replayed, so a recorder holds only what is sent after it was made. Where
    // a test creates it decides what is counted.
    explicit StreamRecorder(IdentityService* service) {
        QObject::connect(service,
                         &IdentityService::authStateChanged,
                         &context,
                         [this](const std::optional<AuthUser>& user) { users.push_back(user); });
        QObject::connect(service,
                         &IdentityService::idTokenChanged,
                         &context,
                         [this](const std::optional<QString>& token) { tokens.push_back(token); });
    }

    // Receiver of both connections: they end with the recorder, so a service that outlives it does
    // not call into a dead object.
    QObject context;
    std::vector<std::optional<AuthUser>> users;
    std::vector<std::optional<QString>> tokens;
};

class EmbeddedIdentityServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        reopen();
    }

    QString databasePath() const { return m_dir.filePath(QStringLiteral("data/tunecrate.db")); }
    QString sessionPath() const { return m_dir.filePath(QStringLiteral("config/session")); }

    // A new service on the same files, as after a restart of the app.
    void reopen(bool prepareAtOpen = true) {
        // The old service has to go before the next one opens, so that only the files link the
        // two. When opening fails, m_service stays null.
        m_service.reset();
        EmbeddedIdentityOptions options;
        options.databasePath = databasePath();
        options.sessionFilePath = sessionPath();
        options.hashParams = PasswordHashParams::fastForTests();
        // The lambda holds its own share of the counter, so the clock works for as long as the
        // service keeps it. The counter is atomic, so it may be read on another thread while a
        // test advances it.
        options.clock = [now = m_now] { return now->load(); };
        options.prepareAtOpen = prepareAtOpen;
        auto service = EmbeddedIdentityService::open(options);
        ASSERT_TRUE(service) << service.error().message.toStdString();
        m_service = std::move(service).value();
    }

    void advance(qint64 ms) { *m_now += ms; }

    AuthResult<AuthUser> signUp(const QString& email, const QString& password) {
        return await<AuthUser>([&](QObject* context, auto done) {
            m_service->createUserWithEmailAndPassword(email, password, context, done);
        });
    }
    AuthResult<AuthUser> signIn(const QString& email, const QString& password) {
        return await<AuthUser>([&](QObject* context, auto done) {
            m_service->signInWithEmailAndPassword(email, password, context, done);
        });
    }
    AuthStatus signOut() {
        return await<Done>([&](QObject* context, auto done) { m_service->signOut(context, done); });
    }
    AuthResult<QString> idToken() {
        return await<QString>(
            [&](QObject* context, auto done) { m_service->getIdToken(context, done); });
    }
    // Ann has an account and is signed out.
    void createAnn() {
        // Sign-up also signs the new user in, so the sign-out is needed for tests that expect no
        // current user. The account stays in the database.
        ASSERT_TRUE(signUp(annEmail, annPassword));
        ASSERT_TRUE(signOut());
    }

    // Declared before the service and so destroyed after it: the folder is removed only once the
    // service is gone.
    QTemporaryDir m_dir;
    // Milliseconds from a fixed start, so waits come out the same on each run. The counter belongs
    // to the fixture, not the service, so the time carries over a reopen().
    std::shared_ptr<std::atomic<qint64>> m_now =
        std::make_shared<std::atomic<qint64>>(1'700'000'000'000);
    std::unique_ptr<EmbeddedIdentityService> m_service;
};

// --- Failure codes and messages ----------------------------------------------

enum class Action { SignUp, SignIn, Google, PasswordReset };

// One request that must fail. Ann's account exists in every case, which is what makes an address
// taken or a password wrong; fields that the action does not use are "".
struct FailureCase {
    const char* name;
    Action action;
    const char* email;
    // The minimum of 6 counts characters, not bytes: "ääääß" takes 10 bytes in UTF-8 but is 5
    // characters long, and is refused.
    const char* password;
    QLatin1String code;
    const char* message; // exact, or the part a plain message must contain
    bool exactMessage;
};

class IdentityFailureTest : public EmbeddedIdentityServiceTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(IdentityFailureTest, AnswersTheCodeAndMessageAndStaysSignedOut) {
    createAnn();
    const FailureCase& c = GetParam();
    const QString email = QString::fromUtf8(c.email);
    const QString password = QString::fromUtf8(c.password);
    // Made after createAnn(), so `users` stays empty unless the failing call itself reports a
    // change.
    StreamRecorder streams(m_service.get());

    AuthError error;
    switch (c.action) {
    case Action::SignUp:
    case Action::SignIn: {
        const auto result =
            c.action == Action::SignUp ? signUp(email, password) : signIn(email, password);
        ASSERT_FALSE(result) << "succeeded for " << c.name;
        error = result.error();
        break;
    }
    case Action::Google: {
        const auto result = await<AuthUser>([&](QObject* context, auto done) {
            m_service->signInWithCredential(
                AuthCredential::google(QStringLiteral("access"), QStringLiteral("id")),
                context,
                done);
        });
        ASSERT_FALSE(result);
        error = result.error();
        break;
    }
    case Action::PasswordReset: {
        const auto result = await<Done>([&](QObject* context, auto done) {
            m_service->sendPasswordResetEmail(email, context, done);
        });
        ASSERT_FALSE(result);
        error = result.error();
        break;
    }
    }

    EXPECT_EQ(error.code, c.code);
    if (c.exactMessage)
        EXPECT_EQ(error.message, QString::fromUtf8(c.message));
    else
        EXPECT_TRUE(error.message.contains(QString::fromUtf8(c.message)))
            << error.message.toStdString();
    EXPECT_FALSE(m_service->currentUser());
    EXPECT_TRUE(streams.users.empty());
}

// An unknown address and a wrong password get the same code and the same words, so the answer does
// not tell whether an account exists. An empty password at sign-in counts as a failed login, not
// as a weak password.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    IdentityFailureTest,
    ::testing::Values(
        FailureCase{"SignUpWithoutDomain",
                    Action::SignUp,
                    "ann.example.com",
                    "secret1",
                    AuthErrorCode::InvalidEmail,
                    "The email address is badly formatted.",
                    true},
        FailureCase{"SignUpWithEmptyAddress",
                    Action::SignUp,
                    "   ",
                    "secret1",
                    AuthErrorCode::InvalidEmail,
                    "The email address is badly formatted.",
                    true},
        FailureCase{"SignInWithMalformedAddress",
                    Action::SignIn,
                    "ann@",
                    "correct horse",
                    AuthErrorCode::InvalidEmail,
                    "The email address is badly formatted.",
                    true},
        FailureCase{"SignUpWithFiveCharacters",
                    Action::SignUp,
                    "bob@example.com",
                    "12345",
                    AuthErrorCode::WeakPassword,
                    "Password should be at least 6 characters",
                    true},
        FailureCase{"SignUpWithFiveNonAsciiCharacters",
                    Action::SignUp,
                    "bob@example.com",
                    "ääääß",
                    AuthErrorCode::WeakPassword,
                    "Password should be at least 6 characters",
                    true},
        FailureCase{"SignUpWithTakenAddressInOtherCase",
                    Action::SignUp,
                    " ANN@Example.com ",
                    "another secret",
                    AuthErrorCode::EmailAlreadyInUse,
                    "The email address is already in use by another account.",
                    true},
        FailureCase{"SignInWithWrongPassword",
                    Action::SignIn,
                    "ann@example.com",
                    "correct horse!",
                    AuthErrorCode::InvalidLoginCredentials,
                    "The supplied auth credential is incorrect, malformed or has expired.",
                    true},
        FailureCase{"SignInWithUnknownAddress",
                    Action::SignIn,
                    "bob@example.com",
                    "correct horse",
                    AuthErrorCode::InvalidLoginCredentials,
                    "The supplied auth credential is incorrect, malformed or has expired.",
                    true},
        FailureCase{"SignInWithEmptyPassword",
                    Action::SignIn,
                    "ann@example.com",
                    "",
                    AuthErrorCode::InvalidLoginCredentials,
                    "The supplied auth credential is incorrect, malformed or has expired.",
                    true},
        FailureCase{"GoogleSignIn",
                    Action::Google,
                    "",
                    "",
                    AuthErrorCode::OperationNotAllowed,
                    "Google sign-in is not available: it needs the hosted identity service",
                    false},
        FailureCase{"PasswordReset",
                    Action::PasswordReset,
                    "ann@example.com",
                    "",
                    AuthErrorCode::OperationNotAllowed,
                    "no mail server is configured",
                    false}),
    [](const ::testing::TestParamInfo<FailureCase>& testCase) { return testCase.param.name; });

// The dummy hash behind an unknown address's check is made at open, later
// (the app prepares once its window is up), or by the first check itself.
enum class DummyHash { AtOpen, PreparedLater, NotPrepared };

class DummyHashTest : public EmbeddedIdentityServiceTest,
                      public ::testing::WithParamInterface<DummyHash> {};

TEST_P(DummyHashTest, PasswordChecksAnswerAlike) {
    createAnn();
    // createAnn() ran on the service from SetUp(), which was prepared at open; the one opened here
    // is in the state under test.
    reopen(GetParam() == DummyHash::AtOpen);
    if (GetParam() == DummyHash::PreparedLater)
        m_service->prepare();

    // The unknown address goes first because its check is the one that needs the dummy hash: in
    // the NotPrepared case this call has to make it.
    const auto unknown = signIn(QStringLiteral("bob@example.com"), annPassword);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code, AuthErrorCode::InvalidLoginCredentials);
    const auto wrong = signIn(annEmail, QStringLiteral("not the password"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code, AuthErrorCode::InvalidLoginCredentials);
    // One failure for Ann's address is far below the five that lock it, so the right password
    // still works.
    const auto right = signIn(annEmail, annPassword);
    ASSERT_TRUE(right) << right.error().message.toStdString();
    EXPECT_EQ(right->email, annEmail);
}

INSTANTIATE_TEST_SUITE_P(Preparation,
                         DummyHashTest,
                         ::testing::Values(DummyHash::AtOpen,
                                           DummyHash::PreparedLater,
                                           DummyHash::NotPrepared),
                         [](const ::testing::TestParamInfo<DummyHash>& testCase) {
                             switch (testCase.param) {
                             case DummyHash::AtOpen:
                                 return "AtOpen";
                             case DummyHash::PreparedLater:
                                 return "PreparedLater";
                             case DummyHash::NotPrepared:
                                 return "NotPrepared";
                             }
                             // None of the three enumerators gets here; the line gives the lambda
                             // a value on every path.
                             return "";
                         });

// --- Accounts and addresses ----------------------------------------------------

TEST_F(EmbeddedIdentityServiceTest, SignUpSignsTheNewUserIn) {
    StreamRecorder streams(m_service.get());
    // Filled inside the callback, to show that currentUser() already names the new user when the
    // caller gets the answer.
    std::optional<AuthUser> currentAtCallback;
    const auto user = await<AuthUser>([&](QObject* context, auto done) {
        // The inner callback copies `done`, a parameter of the enclosing lambda, because that
        // lambda may have returned by the time the answer arrives.
        m_service->createUserWithEmailAndPassword(
            annEmail, annPassword, context, [&, done](AuthResult<AuthUser> r) {
                currentAtCallback = m_service->currentUser();
                done(std::move(r));
            });
    });
    ASSERT_TRUE(user) << user.error().message.toStdString();

    EXPECT_EQ(user->uid.size(), 28);
    // isLetterOrNumber() accepts letters of other scripts too, so the bound of 128 narrows the
    // check to ASCII.
    for (const QChar c : user->uid)
        EXPECT_TRUE(c.isLetterOrNumber() && c.unicode() < 128) << user->uid.toStdString();
    EXPECT_EQ(user->email, annEmail);
    ASSERT_EQ(user->providerData.size(), 1u);
    EXPECT_EQ(user->providerData[0].providerId, QStringLiteral("password"));
    EXPECT_EQ(user->providerData[0].email, annEmail);
    EXPECT_EQ(currentAtCallback, *user);

    ASSERT_EQ(streams.users.size(), 1u);
    EXPECT_EQ(streams.users[0], *user);
    ASSERT_EQ(streams.tokens.size(), 1u);
    const auto token = idToken();
    ASSERT_TRUE(token);
    EXPECT_FALSE(token->isEmpty());
    // getIdToken() returns the token that the stream reported, not a new one.
    EXPECT_EQ(streams.tokens[0], *token);

    const auto bob = signUp(QStringLiteral("bob@example.com"), annPassword);
    ASSERT_TRUE(bob);
    EXPECT_NE(bob->uid, user->uid);
}

TEST_F(EmbeddedIdentityServiceTest, AddressIsTrimmedAndComparedWithoutCase) {
    const auto created = signUp(QStringLiteral("  Ann@Example.COM \t"), annPassword);
    ASSERT_TRUE(created);
    // Only the outer white space is dropped; the case is kept as typed at sign-up. However the
    // address is typed later, the loop gets it back in this form.
    EXPECT_EQ(created->email, QStringLiteral("Ann@Example.COM"));
    ASSERT_TRUE(signOut());

    for (const QString& typed : {QStringLiteral("ann@example.com"),
                                 QStringLiteral(" ANN@EXAMPLE.COM "),
                                 QStringLiteral("\nAnn@Example.COM")}) {
        const auto user = signIn(typed, annPassword);
        ASSERT_TRUE(user) << typed.toStdString() << ": " << user.error().message.toStdString();
        EXPECT_EQ(user->uid, created->uid);
        EXPECT_EQ(user->email, QStringLiteral("Ann@Example.COM"));
    }
}

TEST_F(EmbeddedIdentityServiceTest, PasswordIsTakenAsGiven) {
    // Spaces are part of a password, unlike around an address: " secret " has 8 characters, and
    // "secret" without them is a different password.
    ASSERT_TRUE(signUp(annEmail, QStringLiteral(" secret ")));
    ASSERT_TRUE(signOut());
    EXPECT_EQ(signIn(annEmail, QStringLiteral("secret")).error().code,
              AuthErrorCode::InvalidLoginCredentials);
    EXPECT_TRUE(signIn(annEmail, QStringLiteral(" secret ")));
}

TEST_F(EmbeddedIdentityServiceTest, IdTokenNeedsASignedInUser) {
    const auto token = idToken();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().code, AuthErrorCode::NoCurrentUser);
}

// --- The persisted session -----------------------------------------------------

TEST_F(EmbeddedIdentityServiceTest, SessionSurvivesARestartUntilSignOut) {
    const auto user = signUp(annEmail, annPassword);
    ASSERT_TRUE(user);

    reopen();
    // Nobody has signed in on this service: the user comes from what the last one stored.
    EXPECT_EQ(m_service->currentUser(), *user);
    EXPECT_TRUE(idToken());

    StreamRecorder streams(m_service.get());
    ASSERT_TRUE(signOut());
    EXPECT_FALSE(m_service->currentUser());
    // One sign-out gives one event on each stream. The recorder was made after the reopen, so the
    // sign-up is not among them.
    ASSERT_EQ(streams.users.size(), 1u);
    EXPECT_EQ(streams.users[0], std::nullopt);
    ASSERT_EQ(streams.tokens.size(), 1u);
    EXPECT_EQ(streams.tokens[0], std::nullopt);
    EXPECT_FALSE(QFile::exists(sessionPath()));

    reopen();
    EXPECT_FALSE(m_service->currentUser());
}

TEST_F(EmbeddedIdentityServiceTest, SessionFileIsReadableByItsOwnerOnly) {
    ASSERT_TRUE(signUp(annEmail, annPassword));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(sessionPath()).constData(), &info), 0);
    // st_mode also holds the file type, hence the mask; 0600 is read and write for the owner and
    // nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A copy of a token whose session has ended (sign-out, or a sign-in that
// replaced it) signs nobody in, and is thrown away.
TEST_F(EmbeddedIdentityServiceTest, EndedSessionsCannotBeRestored) {
    const QString copy = m_dir.filePath(QStringLiteral("stolen"));
    ASSERT_TRUE(signUp(annEmail, annPassword));
    ASSERT_TRUE(QFile::copy(sessionPath(), copy));
    // Bob's sign-up replaces Ann's session without a sign-out, and that alone must end hers.
    const auto bob = signUp(QStringLiteral("bob@example.com"), annPassword);
    ASSERT_TRUE(bob);

    reopen();
    EXPECT_EQ(m_service->currentUser(), *bob);
    // QFile::copy() does not overwrite an existing file, so Bob's has to go first.
    ASSERT_TRUE(QFile::remove(sessionPath()));
    ASSERT_TRUE(QFile::copy(copy, sessionPath()));
    reopen();
    EXPECT_FALSE(m_service->currentUser());
    // The refused file is deleted, so the ended token is not tried again at the next start.
    EXPECT_FALSE(QFile::exists(sessionPath()));
}

TEST_F(EmbeddedIdentityServiceTest, GarbledSessionFileStartsSignedOut) {
    ASSERT_TRUE(signUp(annEmail, annPassword));
    QFile file(sessionPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Spaces and "!" are not in the base64url alphabet that tokens are written in. Opening must
    // still succeed, only without a user.
    file.write("not a token!\n");
    file.close();
    reopen();
    EXPECT_FALSE(m_service->currentUser());
}

TEST_F(EmbeddedIdentityServiceTest, NoPasswordOrTokenIsStoredInClear) {
    const QByteArray password = "Tr0ub4dor&3-unlikely";
    ASSERT_TRUE(signUp(annEmail, QString::fromUtf8(password)));

    QFile sessionFile(sessionPath());
    ASSERT_TRUE(sessionFile.open(QIODevice::ReadOnly));
    const QByteArray tokenText = sessionFile.readAll().trimmed();
    // The file holds the token as base64url text. Its 32 raw bytes are needed too, since the
    // search below looks for the token raw, as this text and in hex.
    const QByteArray token = QByteArray::fromBase64(tokenText, QByteArray::Base64UrlEncoding);
    ASSERT_EQ(token.size(), 32);
    EXPECT_FALSE(tokenText.contains(password));

    QByteArray stored;
    // SQLite can keep recent writes in a side file next to the database, so those are searched as
    // well while the service is still open; ones that do not exist are skipped.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        QFile file(databasePath() + QString::fromLatin1(suffix));
        if (file.open(QIODevice::ReadOnly))
            stored += file.readAll();
    }
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_TRUE(stored.contains("ann@example.com")); // the search does find what is there
    EXPECT_FALSE(stored.contains(password));
    EXPECT_FALSE(stored.contains(password.toBase64()));
    EXPECT_FALSE(stored.contains(token));
    EXPECT_FALSE(stored.contains(tokenText));
    EXPECT_FALSE(stored.contains(token.toHex()));
}

TEST_F(EmbeddedIdentityServiceTest, RefusesADatabaseWithANewerSchema) {
    m_service.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath()).constData(), &db), SQLITE_OK);
    // sqlite3_exec() also reports success for an UPDATE that matches no row, so it is the refusal
    // below that shows the version was changed.
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE auth_meta SET value = '2' WHERE key = 'schema_version'",
                           nullptr,
                           nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    EmbeddedIdentityOptions options;
    options.databasePath = databasePath();
    options.sessionFilePath = sessionPath();
    const auto service = EmbeddedIdentityService::open(options);
    ASSERT_FALSE(service);
    EXPECT_EQ(service.error().code, ErrorCode::FailedPrecondition);
    EXPECT_TRUE(service.error().message.contains(QStringLiteral("newer version")));
}

// --- Delivery --------------------------------------------------------------------

TEST_F(EmbeddedIdentityServiceTest, CallbackIsDroppedWhenItsContextIsGone) {
    StreamRecorder streams(m_service.get());
    bool called = false;
    {
        // The context dies right after the call, before this test has run the event loop.
        QObject context;
        m_service->createUserWithEmailAndPassword(
            annEmail, annPassword, &context, [&called](AuthResult<AuthUser>) { called = true; });
    }
    // The callback cannot tell when the work is done, so the stream serves as the sign.
    // processEvents() then gives an answer still in the queue its chance to arrive before `called`
    // is checked.
    ASSERT_TRUE(waitUntil([&streams] { return !streams.users.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_TRUE(m_service->currentUser()); // the operation itself still happened
}

TEST_F(EmbeddedIdentityServiceTest, OperationsRunInTheOrderOfTheCalls) {
    QObject context;
    // Not awaited and given an empty callback: signOut() is called while the sign-up may still be
    // running. Were it to overtake the sign-up, Ann would be signed in at the end.
    m_service->createUserWithEmailAndPassword(annEmail, annPassword, &context, {});
    const auto status = signOut();
    ASSERT_TRUE(status);
    EXPECT_FALSE(m_service->currentUser());
    EXPECT_TRUE(signIn(annEmail, annPassword)); // the account was created first
}

// --- Throttling ------------------------------------------------------------------

TEST_F(EmbeddedIdentityServiceTest, FiveFailuresLockTheAddressUntilTheWaitIsOver) {
    createAnn();
    // The failures fall at 0, 1, 2, 3 and 4 s, and the clock ends at 5 s. The 30 s lock counts
    // from the fifth failure and runs until 34 s: 29 s are left now, 1 s after the next 28, and
    // none a second later, when the right password works. The refused attempts in between do not
    // extend it.
    for (int i = 0; i < 5; ++i) {
        const auto result = signIn(annEmail, QStringLiteral("wrong password"));
        ASSERT_EQ(result.error().code, AuthErrorCode::InvalidLoginCredentials) << "attempt " << i;
        advance(second);
    }

    // Locked: even the right password is refused, however the address is typed.
    auto locked = signIn(QStringLiteral(" Ann@Example.com"), annPassword);
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().code, AuthErrorCode::TooManyRequests);
    EXPECT_EQ(locked.error().message,
              QStringLiteral("Too many failed sign-in attempts for this address. "
                             "Try again in 29 seconds."));
    EXPECT_FALSE(m_service->currentUser());

    // Other addresses are not affected.
    EXPECT_TRUE(signUp(QStringLiteral("bob@example.com"), annPassword));
    ASSERT_TRUE(signOut());

    advance(28 * second);
    EXPECT_EQ(signIn(annEmail, annPassword).error().code, AuthErrorCode::TooManyRequests);
    advance(second);
    EXPECT_TRUE(signIn(annEmail, annPassword));
    ASSERT_TRUE(signOut());

    // The success cleared the failures: four more do not lock.
    for (int i = 0; i < 4; ++i)
        signIn(annEmail, QStringLiteral("wrong password"));
    // Four failures are one short of the limit; had the five from before still counted, the
    // address would be locked here.
    EXPECT_TRUE(signIn(annEmail, annPassword));
}

TEST_F(EmbeddedIdentityServiceTest, FailureRightAfterALockDoublesTheWait) {
    createAnn();
    // The clock stands still here, so all five failures fall at 0 s and the lock ends at 30 s,
    // exactly where the advance below lands.
    for (int i = 0; i < 5; ++i)
        signIn(annEmail, QStringLiteral("wrong password"));
    advance(30 * second);
    // The lock is over, so the password is checked again and fails in the normal way. The earlier
    // failures still count, though: this single one starts a new lock, of 60 s instead of 30.
    EXPECT_EQ(signIn(annEmail, QStringLiteral("wrong again")).error().code,
              AuthErrorCode::InvalidLoginCredentials);

    const auto locked = signIn(annEmail, annPassword);
    EXPECT_EQ(locked.error().code, AuthErrorCode::TooManyRequests);
    EXPECT_TRUE(locked.error().message.endsWith(QStringLiteral("Try again in 1 minute.")))
        << locked.error().message.toStdString();
    // With 59 of the 60 s gone the right password is still refused; the last second ends the lock.
    advance(59 * second);
    EXPECT_EQ(signIn(annEmail, annPassword).error().code, AuthErrorCode::TooManyRequests);
    advance(second);
    EXPECT_TRUE(signIn(annEmail, annPassword));
}

// A lock must not reveal whether an address has an account.
TEST_F(EmbeddedIdentityServiceTest, UnknownAddressesAreThrottledAlike) {
    const QString unknown = QStringLiteral("nobody@example.com");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(signIn(unknown, annPassword).error().code,
                  AuthErrorCode::InvalidLoginCredentials);
    // The sixth try is refused just as it is for Ann, so failures are counted by address, whether
    // or not it has an account.
    EXPECT_EQ(signIn(unknown, annPassword).error().code, AuthErrorCode::TooManyRequests);
}

TEST_F(EmbeddedIdentityServiceTest, ThrottleSurvivesARestart) {
    createAnn();
    for (int i = 0; i < 5; ++i)
        signIn(annEmail, QStringLiteral("wrong password"));
    // The clock keeps its time across the reopen, so the lock is still running, and the new
    // service can know of the five failures only from what was stored.
    reopen();
    EXPECT_EQ(signIn(annEmail, annPassword).error().code, AuthErrorCode::TooManyRequests);
}

} // namespace
} // namespace tc
