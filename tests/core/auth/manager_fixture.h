#pragma once

#include "core/auth/firebase_auth_manager.h"
#include "core/store/embedded_document_store.h"
#include "fake_identity.h"
#include "support/recording_message_sink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tc::auth_test {

using SignInAnswer = Result<std::optional<TunecrateFirebaseUser>>;

// Runs the event loop until pred() holds or timeoutMs passes; true if it held.
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs the event loop for ms (to show that nothing more arrives).
inline void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline std::string str(const QString& s) {
    return s.toStdString();
}

// Everything a manager's three streams emit, with the milliseconds since the
// recorder was made (right after the manager).
struct ManagerStreams {
    struct UserEvent {
        TunecrateFirebaseUser user;
        qint64 atMs;
    };

    explicit ManagerStreams(FirebaseAuthManager& manager) {
        clock.start();
        QObject::connect(&manager,
                         &FirebaseAuthManager::tunecrateFirebaseUserStream,
                         &context,
                         [this](const TunecrateFirebaseUser& user) {
                             users.push_back({user, clock.elapsed()});
                         });
        QObject::connect(
            &manager,
            &FirebaseAuthManager::authenticatedUserStream,
            &context,
            [this](const std::optional<UsersRecord>& record) { records.push_back(record); });
        QObject::connect(&manager,
                         &FirebaseAuthManager::jwtTokenStream,
                         &context,
                         [this](const std::optional<QString>& token) { tokens.push_back(token); });
    }

    QObject context;
    QElapsedTimer clock;
    std::vector<UserEvent> users;
    std::vector<std::optional<UsersRecord>> records;
    std::vector<std::optional<QString>> tokens;
};

// A manager on an embedded document store in a temporary data folder, over an
// identity service that the concrete fixture provides. The store's access
// rules see the identity service's current user, as in the app.
class ManagerFixture : public ::testing::Test {
protected:
    static constexpr qint64 startMs = 1'700'000'000'000;

    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override { stopManager(); }

    QString databasePath() const { return m_dir.filePath(QStringLiteral("tunecrate.db")); }
    QString sessionPath() const { return m_dir.filePath(QStringLiteral("session")); }

    // A short hold, so that tests of other things need not wait a second.
    FirebaseAuthManagerOptions
    options(std::chrono::milliseconds hold = std::chrono::milliseconds(100)) {
        FirebaseAuthManagerOptions o;
        o.signedOutHold = hold;
        o.clock = [now = m_now] { return Timestamp::fromMicroseconds(now->load() * 1000); };
        return o;
    }
    void advance(qint64 ms) { *m_now += ms; }
    Timestamp now() const { return Timestamp::fromMicroseconds(m_now->load() * 1000); }

    void startManager(IdentityService& identity, const FirebaseAuthManagerOptions& o) {
        auto opened = EmbeddedDocumentStore::open(databasePath(), [this, &identity] {
            const auto user = identity.currentUser();
            return user && m_storeSeesUser ? std::optional<QString>(user->uid) : std::nullopt;
        });
        ASSERT_TRUE(opened) << str(opened.error().toString());
        store = std::move(opened).value();
        manager = std::make_unique<FirebaseAuthManager>(identity, *store, google, o);
        streams = std::make_unique<ManagerStreams>(*manager);
    }
    void stopManager() {
        streams.reset();
        manager.reset();
        store.reset();
    }

    // The stored user document, read as that user through a second store on
    // the same database file.
    Result<DocumentSnapshot> storedUserDocument(const QString& uid) {
        auto inspector = EmbeddedDocumentStore::open(databasePath(),
                                                     [uid] { return std::optional<QString>(uid); });
        if (!inspector)
            return inspector.error();
        std::optional<Result<DocumentSnapshot>> result;
        QObject context;
        (*inspector)
            ->getDocument(UsersRecord::collection().document(uid),
                          &context,
                          [&result](Result<DocumentSnapshot> r) { result = std::move(r); });
        if (!waitFor([&result] { return result.has_value(); }))
            return Error{ErrorCode::Unknown, QStringLiteral("no answer from the store")};
        return std::move(*result);
    }
    // Writes a document as the given user through a second store.
    Status storeAs(const QString& uid, const DocumentReference& reference, ValueMap data) {
        auto writer = EmbeddedDocumentStore::open(databasePath(),
                                                  [uid] { return std::optional<QString>(uid); });
        if (!writer)
            return writer.error();
        std::optional<Status> status;
        QObject context;
        (*writer)->set(
            reference, std::move(data), &context, [&status](Status s) { status = std::move(s); });
        if (!waitFor([&status] { return status.has_value(); }))
            return Error{ErrorCode::Unknown, QStringLiteral("no answer from the store")};
        return *status;
    }
    // Updates a document through the manager's store (as the signed-in user).
    Status update(const DocumentReference& reference, ValueMap data) {
        std::optional<Status> status;
        store->update(
            reference, std::move(data), &caller, [&status](Status s) { status = std::move(s); });
        if (!waitFor([&status] { return status.has_value(); }))
            return Error{ErrorCode::Unknown, QStringLiteral("no answer from the store")};
        return *status;
    }

    // Runs one sign-in operation and waits for its answer.
    SignInAnswer
    run(const std::function<void(QObject*, FirebaseAuthManager::UserCallback)>& start) {
        std::optional<SignInAnswer> answer;
        start(&caller, [&answer](SignInAnswer a) { answer = std::move(a); });
        if (!waitFor([&answer] { return answer.has_value(); }))
            return Error{ErrorCode::Unknown, QStringLiteral("no answer in 10 s")};
        return std::move(*answer);
    }
    SignInAnswer signUp(const QString& email, const QString& password) {
        return run([&](QObject* context, auto done) {
            manager->createAccountWithEmail(messages, email, password, context, done);
        });
    }
    SignInAnswer signIn(const QString& email, const QString& password) {
        return run([&](QObject* context, auto done) {
            manager->signInWithEmail(messages, email, password, context, done);
        });
    }
    SignInAnswer signInWithGoogle() {
        return run([&](QObject* context, auto done) {
            manager->signInWithGoogle(messages, context, done);
        });
    }
    AuthStatus signOut() {
        std::optional<AuthStatus> status;
        manager->signOut(&caller, [&status](AuthStatus s) { status = std::move(s); });
        if (!waitFor([&status] { return status.has_value(); }))
            return AuthError{QStringLiteral("test-timeout"), QStringLiteral("no answer in 10 s")};
        return *status;
    }
    void resetPassword(const QString& email) {
        bool done = false;
        manager->resetPassword(messages, email, &caller, [&done] { done = true; });
        ASSERT_TRUE(waitFor([&done] { return done; }));
    }

    QTemporaryDir m_dir;
    std::shared_ptr<std::atomic<qint64>> m_now = std::make_shared<std::atomic<qint64>>(startMs);
    bool m_storeSeesUser = true;
    GoogleSignInClient* google = nullptr;
    tc::testing::RecordingMessageSink messages;
    QObject caller;
    std::unique_ptr<EmbeddedDocumentStore> store;
    std::unique_ptr<FirebaseAuthManager> manager;
    std::unique_ptr<ManagerStreams> streams;
};

// The signed-in user of an answer, or none (also for a failed answer).
inline std::optional<AuthUser> userOf(const SignInAnswer& answer) {
    if (!answer || !answer.value())
        return std::nullopt;
    return answer.value()->user();
}

} // namespace tc::auth_test
