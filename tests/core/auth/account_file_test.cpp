// The files the identity service makes or finds are the user's alone
// whatever the umask.

#include "core/auth/embedded_identity_service.h"
#include "support/store/file_modes.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace tc {
namespace {

using testing::modeOf;
using testing::setMode;
using testing::UmaskScope;

QString q(const char* text) {
    return QString::fromUtf8(text);
}

class AccountFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString databasePath() const { return m_dir.filePath(q("tunecrate.db")); }
    QString sessionPath() const { return m_dir.filePath(q("session")); }

    Result<std::unique_ptr<EmbeddedIdentityService>> open() {
        EmbeddedIdentityOptions options;
        options.databasePath = databasePath();
        options.sessionFilePath = sessionPath();
        options.hashParams = PasswordHashParams::fastForTests();
        return EmbeddedIdentityService::open(options);
    }

    bool signUp(EmbeddedIdentityService& service) {
        std::optional<bool> done;
        QObject context;
        service.createUserWithEmailAndPassword(q("ann@example.com"),
                                               q("correct horse"),
                                               &context,
                                               [&done](auto result) { done = result.ok(); });
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done)
                loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        return done.value_or(false);
    }

    QTemporaryDir m_dir;
};

TEST_F(AccountFile, FilesAreTheUsersAloneWhateverTheUmask) {
    const UmaskScope umask(022);
    {
        auto service = open();
        ASSERT_TRUE(service) << service.error().message.toStdString();
        ASSERT_TRUE(signUp(**service));
        for (const char* suffix : {"", "-wal", "-shm"}) {
            EXPECT_EQ(modeOf(databasePath() + q(suffix)), 0600) << suffix;
        }
        EXPECT_EQ(modeOf(sessionPath()), 0600);
    }
    // Files left readable by others (older versions) are tightened at open.
    for (const QString& path : {databasePath(), sessionPath()}) {
        setMode(path, 0644);
    }
    auto service = open();
    ASSERT_TRUE(service) << service.error().message.toStdString();
    EXPECT_TRUE((*service)->currentUser()) << "the session was kept";
    for (const char* suffix : {"", "-wal", "-shm"}) {
        EXPECT_EQ(modeOf(databasePath() + q(suffix)), 0600) << suffix;
    }
    EXPECT_EQ(modeOf(sessionPath()), 0600);
}

} // namespace
} // namespace tc
