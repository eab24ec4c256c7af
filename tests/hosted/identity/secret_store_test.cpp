// Where the refresh token is kept: the system keychain, else a private file.
#include "hosted/identity/secret_store.h"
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
    EXPECT_EQ(read(*again).value(), std::nullopt);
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

} // namespace
} // namespace tc::testing
