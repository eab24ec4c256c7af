/*
 * Runs the identity service and the sign-in layer in the test process and turns their callback
 * answers into return values. start() has to come first: it builds the service, then the store
 * that asks it for the current uid, then the manager over both. The call helpers put an empty
 * optional on the stack, pass a callback that fills it and run the event loop until it is set or
 * time is up. The session, profile and store files stay in one temporary folder for the whole
 * test, so a second start() finds what the first run saved.
 */
#pragma once

#include "core/auth/firebase_auth_manager.h"
#include "core/store/embedded_document_store.h"
#include "hosted/identity/hosted_identity_service.h"
#include "support/emulator_env.h"
#include "support/recording_message_sink.h"
#include "support/store/store_harness.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace tc::testing {

// Lets gtest compare and print Qt strings as plain text in failure messages.
inline std::string str(const QString& s) {
    return s.toStdString();
}

// A hosted identity service on a temporary data folder (the refresh token in
// a private file there), the sign-in layer above it with an embedded store
// for the user documents, and synchronous calls for the tests.
class IdentityFixture : public ::testing::Test {
protected:
    // Returned by value, so a test can change a field, such as the host, before passing it to
    // start().
    hosted::HostedConfig config() const {
        hosted::HostedConfig c;
        c.backend = hosted::BackendKind::Hosted;
        c.projectId = env.projectId.isEmpty() ? QStringLiteral("demo-tunecrate") : env.projectId;
        c.apiKey = QStringLiteral("test-api-key");
        c.authEmulatorHost = env.authHost;
        return c;
    }

    QString sessionPath() const { return dir.filePath(QStringLiteral("session")); }
    QString profilePath() const { return dir.filePath(QStringLiteral("profile.json")); }

    // The refresh token and the profile go to separate files, which lets the tests check the
    // content and removal of each by itself.
    std::unique_ptr<hosted::HostedIdentityService> makeService(const hosted::HostedConfig& c) {
        return std::make_unique<hosted::HostedIdentityService>(
            c, hosted::makeFileSecretStore(sessionPath()), profilePath());
    }

    // The service (made anew: as after a restart) and a manager over it,
    // with the Google sign-in client when one is given.
    void start(const hosted::HostedConfig& c, GoogleSignInClient* google = nullptr) {
        // Teardown runs against the order of construction: the manager was given the service and
        // the store, and the store's callback reads the service. Replacing the service first would
        // leave both with a destroyed object for a while. The reset also closes store.db before it
        // is opened again.
        manager.reset();
        store.reset();
        service = makeService(c);
        // The callback captures the fixture and not the service, so it reads whichever service is
        // current when the store asks. Signed out, it gives nullopt.
        auto opened = EmbeddedDocumentStore::open(dir.filePath(QStringLiteral("store.db")),
                                                  [this]() -> std::optional<QString> {
                                                      if (auto user = service->currentUser())
                                                          return user->uid;
                                                      return std::nullopt;
                                                  });
        // On failure this leaves start() alone, with manager still null; the calling test goes on.
        ASSERT_TRUE(opened.ok());
        store = std::move(opened.value());
        manager = std::make_unique<FirebaseAuthManager>(*service, *store, google);
    }
    void start() { start(config()); }

    static QString uniqueEmail() {
        return QStringLiteral("u%1@example.com")
            .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    }

    // On a timeout the expectation fails and the caller gets an error result with the code
    // test-timeout, so it can go on to ok() without touching an empty optional. T must be
    // constructible from AuthError; for other result types the tests call waitFor() themselves.
    template <typename T> static T wait(std::optional<T>& slot, int ms = 15000) {
        EXPECT_TRUE(waitFor([&] { return slot.has_value(); }, ms)) << "no answer";
        return slot.value_or(
            T(AuthError{QStringLiteral("test-timeout"), QStringLiteral("no answer")}));
    }

    AuthResult<AuthUser> signUp(const QString& email, const QString& password) {
        // The callback holds a reference to this local, so the function must not return before
        // wait() has seen the answer.
        std::optional<AuthResult<AuthUser>> r;
        service->createUserWithEmailAndPassword(
            email, password, &context, [&](AuthResult<AuthUser> a) { r = a; });
        return wait(r);
    }
    AuthResult<AuthUser> signIn(const QString& email, const QString& password) {
        std::optional<AuthResult<AuthUser>> r;
        service->signInWithEmailAndPassword(
            email, password, &context, [&](AuthResult<AuthUser> a) { r = a; });
        return wait(r);
    }
    AuthResult<QString> idToken() {
        std::optional<AuthResult<QString>> r;
        service->getIdToken(&context, [&](AuthResult<QString> a) { r = a; });
        return wait(r);
    }
    AuthStatus signOut() {
        std::optional<AuthStatus> r;
        service->signOut(&context, [&](AuthStatus a) { r = a; });
        return wait(r);
    }
    // The manager's e-mail sign-in, as the sign-in screen runs it.
    bool managerSignIn(const QString& email, const QString& password) {
        std::optional<bool> done;
        manager->signInWithEmail(messages,
                                 email,
                                 password,
                                 &context,
                                 [&](Result<std::optional<TunecrateFirebaseUser>> r) {
                                     // True needs a user: an error and a success without one both
                                     // count as not signed in.
                                     done = r.ok() && r.value().has_value();
                                 });
        EXPECT_TRUE(waitFor([&] { return done.has_value(); }, 15000));
        return done.value_or(false);
    }

    // An identity-emulator admin call (Bearer owner), for set-up only.
    QJsonObject
    emulatorAdmin(const QByteArray& verb, const QString& path, const QJsonObject& body = {});

    // Members are destroyed from the bottom up: manager, store and service go before the context,
    // the message sink and the folder they use. Keep that order when adding one.
    EmulatorEnv env = EmulatorEnv::read();
    QTemporaryDir dir;
    QObject context;
    RecordingMessageSink messages;
    std::unique_ptr<hosted::HostedIdentityService> service;
    std::unique_ptr<EmbeddedDocumentStore> store;
    std::unique_ptr<FirebaseAuthManager> manager;
};

// The path must begin with a slash, as it is joined directly to the host. The body is sent for
// verbs other than GET, and an answer that is not a JSON object comes back as an empty one.
inline QJsonObject IdentityFixture::emulatorAdmin(const QByteArray& verb,
                                                  const QString& path,
                                                  const QJsonObject& body) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://%1%2").arg(env.authHost, path)));
    request.setRawHeader("Authorization", "Bearer owner");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply =
        verb == "GET" ? network.get(request)
                      : network.sendCustomRequest(request, verb, QJsonDocument(body).toJson());
    EXPECT_TRUE(waitFor([&] { return reply->isFinished(); }, 10000));
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

} // namespace tc::testing
