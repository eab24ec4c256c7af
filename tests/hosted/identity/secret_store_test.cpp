// Where the refresh token is kept: the system keychain, else a private file.
#include "hosted/identity/hosted_identity_service.h"
#include "hosted/identity/secret_store.h"
#include "support/loopback_http_server.h"
#include "support/store/file_modes.h"
#include "support/store/store_harness.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tc::testing {
namespace {

class SecretStoreTest : public ::testing::Test {
protected:
    Result<std::optional<QByteArray>> read(hosted::SecretStore& store) {
        std::optional<Result<std::optional<QByteArray>>> r;
        store.read(&context, [&](Result<std::optional<QByteArray>> a) { r = a; });
        EXPECT_TRUE(waitFor([&] { return r.has_value(); }, 15000));
        return r.value_or(Error{ErrorCode::Unknown, QStringLiteral("no answer")});
    }
    Status write(hosted::SecretStore& store, const QByteArray& secret) {
        std::optional<Status> r;
        store.write(secret, &context, [&](Status a) { r = a; });
        EXPECT_TRUE(waitFor([&] { return r.has_value(); }, 15000));
        return r.value_or(Error{ErrorCode::Unknown, QStringLiteral("no answer")});
    }
    Status remove(hosted::SecretStore& store) {
        std::optional<Status> r;
        store.remove(&context, [&](Status a) { r = a; });
        EXPECT_TRUE(waitFor([&] { return r.has_value(); }, 15000));
        return r.value_or(Error{ErrorCode::Unknown, QStringLiteral("no answer")});
    }

    QString file() const { return dir.filePath(QStringLiteral("session")); }
    // A service and key of this run only, so runs never meet in a keychain.
    std::unique_ptr<hosted::SecretStore> keychain() const {
        return hosted::makeKeychainSecretStore(
            QStringLiteral("tunecrate-test"), dir.path(), file());
    }

    QTemporaryDir dir;
    QObject context;
};

TEST_F(SecretStoreTest, WithoutAKeychainTheSecretGoesToAPrivateFile) {
    // No session bus to reach, and no display to start one from.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    qunsetenv("DISPLAY");
    auto store = keychain();
    ASSERT_TRUE(write(*store, "refresh-1").ok());
    EXPECT_TRUE(QFileInfo::exists(file()));
    EXPECT_EQ(modeOf(file()), 0600);
    auto again = keychain(); // the next run
    EXPECT_EQ(read(*again).value(), std::optional<QByteArray>("refresh-1"));
    ASSERT_TRUE(remove(*again).ok());
    EXPECT_FALSE(QFileInfo::exists(file()));
    // With the file gone the secret could only be in the keychain, which
    // cannot be asked: that is a failure to read, not "no session".
    const auto unknown = read(*again);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().code, ErrorCode::Unavailable);
    EXPECT_TRUE(unknown.error().message.contains(QStringLiteral("keychain")));
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
}

// Runs where ctest provides a private Secret Service (hosted_identity_keychain).
TEST_F(SecretStoreTest, WithAKeychainTheSecretIsKeptThereAndNowhereElse) {
    if (qEnvironmentVariable("TUNECRATE_TEST_KEYCHAIN") != QLatin1String("1"))
        GTEST_SKIP()
            << "No private Secret Service in this run (see the test hosted_identity_keychain).";
    auto store = keychain();
    ASSERT_TRUE(write(*store, "refresh-2").ok());
    EXPECT_FALSE(QFileInfo::exists(file())) << "the secret was written to the file too";
    auto again = keychain();
    EXPECT_EQ(read(*again).value(), std::optional<QByteArray>("refresh-2"));
    ASSERT_TRUE(remove(*again).ok());
    EXPECT_EQ(read(*again).value(), std::nullopt);
}

// A session that ends leaves no refresh token in the store it was kept in:
// neither after sign-out nor after the identity service refused to refresh it
// (here on the next start, when the restored session is first refreshed).
// The service is a loopback stand-in; the keychain half runs where ctest
// provides a private Secret Service (hosted_identity_keychain).
TEST_F(SecretStoreTest, AnEndedSessionLeavesNoRefreshTokenInTheStore) {
    LoopbackHttpServer identity;
    ASSERT_TRUE(identity.listen());
    // Every sign-in succeeds; every refresh is refused.
    identity.setHandler([](const HttpRequest& request) {
        if (request.path().endsWith(QLatin1String("/token")))
            return HttpResponse::json(
                400, R"({"error": {"code": 400, "message": "INVALID_REFRESH_TOKEN"}})");
        return HttpResponse::json(
            200,
            R"({"localId": "u1", "email": "a@example.com", "idToken": "id-1",)"
            R"( "refreshToken": "refresh-1", "expiresIn": "3600"})");
    });
    hosted::HostedConfig config;
    config.backend = hosted::BackendKind::Hosted;
    config.projectId = QStringLiteral("demo-tunecrate");
    config.apiKey = QStringLiteral("test-api-key");
    config.authEmulatorHost = QStringLiteral("127.0.0.1:%1").arg(identity.port());

    struct Store {
        const char* name;
        std::function<std::unique_ptr<hosted::SecretStore>()> make;
    };
    std::vector<Store> stores = {{"file", [this] { return hosted::makeFileSecretStore(file()); }}};
    if (qEnvironmentVariable("TUNECRATE_TEST_KEYCHAIN") == QLatin1String("1"))
        stores.push_back({"keychain", [this] { return keychain(); }});
    const QString profile = dir.filePath(QStringLiteral("profile.json"));

    for (const Store& store : stores) {
        for (const bool signOut : {true, false}) {
            SCOPED_TRACE(std::string(store.name) + (signOut ? ", sign-out" : ", refused refresh"));
            auto service =
                std::make_unique<hosted::HostedIdentityService>(config, store.make(), profile);
            std::optional<AuthResult<AuthUser>> signedIn;
            service->signInWithEmailAndPassword(QStringLiteral("a@example.com"),
                                                QStringLiteral("secret12"),
                                                &context,
                                                [&](AuthResult<AuthUser> r) { signedIn = r; });
            ASSERT_TRUE(waitFor([&] { return signedIn.has_value(); }, 15000));
            ASSERT_TRUE(signedIn->ok()) << signedIn->error().message.toStdString();
            // The token is written after the answer: wait until it is there.
            auto kept = store.make();
            ASSERT_TRUE(waitFor(
                [&] { return read(*kept).value() == std::optional<QByteArray>("refresh-1"); },
                15000));

            if (signOut) {
                std::optional<AuthStatus> out;
                service->signOut(&context, [&](AuthStatus r) { out = r; });
                ASSERT_TRUE(waitFor([&] { return out.has_value(); }, 15000));
                ASSERT_TRUE(out->ok());
            } else {
                service = std::make_unique<hosted::HostedIdentityService>(
                    config, store.make(), profile); // the next start
                ASSERT_TRUE(service->currentUser()) << "the session was not restored";
                std::optional<Result<QString>> token;
                service->token(true, &context, [&](Result<QString> r) { token = r; });
                ASSERT_TRUE(waitFor([&] { return token.has_value(); }, 15000));
                ASSERT_FALSE(token->ok());
                EXPECT_EQ(token->error().code, ErrorCode::Unauthenticated);
            }
            EXPECT_FALSE(service->currentUser());
            EXPECT_FALSE(QFileInfo::exists(profile));
            // (The keychain removes asynchronously.)
            EXPECT_TRUE(waitFor([&] { return !read(*kept).value().has_value(); }, 5000))
                << "the refresh token is still in the store";
            EXPECT_FALSE(QFileInfo::exists(file()));
        }
    }
}

} // namespace
} // namespace tc::testing
