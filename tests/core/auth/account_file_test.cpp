// The identity service's side of the shared database file: it reads before
// it writes, so a file it refuses keeps its bytes and journal mode, and the
// files it makes or finds are the user's alone whatever the umask.

#include "core/auth/embedded_identity_service.h"
#include "support/store/file_modes.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <sqlite3.h>

namespace tc {
namespace {

using testing::modeOf;
using testing::setMode;
using testing::UmaskScope;

QString q(const char* text) {
    return QString::fromUtf8(text);
}

// A file that cannot be opened and an empty file both give an empty array, so callers that need
// the file to exist have to check that separately.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Goes to SQLite directly, past the service, to prepare a file the service did not make. A failed
// ASSERT leaves only this helper, not the calling test, which then goes on with whatever is on
// disk.
void rawSql(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// The journal mode the file's header records: "wal" or "delete" (rollback).
QString journalMode(const QString& path) {
    // In the SQLite header, bytes 18 and 19 are the write and read format versions, where 2 stands
    // for WAL and 1 for a rollback journal. Reading the bytes avoids opening a connection, which
    // could itself change the files. A file shorter than 20 bytes, or one that cannot be read,
    // gives "none".
    const QByteArray header = readAll(path).left(20);
    if (header.size() < 20) {
        return q("none");
    }
    return header.at(18) == 2 ? q("wal") : q("delete");
}

class AccountFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString databasePath() const { return m_dir.filePath(q("tunecrate.db")); }
    QString sessionPath() const { return m_dir.filePath(q("session")); }

    // Each call makes a separate service on the same two paths, so a second call sees what the
    // first one left on disk.
    Result<std::unique_ptr<EmbeddedIdentityService>> open() {
        EmbeddedIdentityOptions options;
        options.databasePath = databasePath();
        options.sessionFilePath = sessionPath();
        options.hashParams = PasswordHashParams::fastForTests();
        return EmbeddedIdentityService::open(options);
    }

    // Sign-up answers through the event loop, so the loop has to run here. A 1 ms timer looks for
    // the answer and a single shot ends the wait after 10 s, in which case the result is false.
    // done is declared before context and so outlives it: a late answer finds its context gone
    // rather than writing to a dead variable.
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

TEST_F(AccountFile, ANewerSchemaIsRefusedBeforeAnythingIsWritten) {
    rawSql(databasePath(),
           "CREATE TABLE auth_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
           "INSERT INTO auth_meta VALUES('schema_version', '2');");
    const QByteArray before = readAll(databasePath());
    // The file must start in rollback mode, or the same check after open() could not show that the
    // service left the mode alone.
    ASSERT_EQ(journalMode(databasePath()), q("delete"));

    auto service = open();
    ASSERT_FALSE(service);
    EXPECT_EQ(service.error().code, ErrorCode::FailedPrecondition);
    EXPECT_TRUE(service.error().message.contains(databasePath()))
        << service.error().message.toStdString();
    EXPECT_EQ(readAll(databasePath()), before);
    EXPECT_EQ(journalMode(databasePath()), q("delete"));
    EXPECT_FALSE(QFile::exists(databasePath() + q("-wal")));
}

TEST_F(AccountFile, AFileThatIsNotADatabaseIsRefusedNamingIt) {
    QFile file(databasePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' fill a page but lack the SQLite header, so the file exists and is readable
    // without being a database.
    file.write(QByteArray(4096, 'x'));
    file.close();
    const QByteArray before = readAll(databasePath());

    auto service = open();
    ASSERT_FALSE(service);
    EXPECT_EQ(service.error().code, ErrorCode::DataLoss);
    EXPECT_TRUE(service.error().message.contains(databasePath()))
        << service.error().message.toStdString();
    EXPECT_EQ(readAll(databasePath()), before);
}

TEST_F(AccountFile, FilesAreTheUsersAloneWhateverTheUmask) {
    // With this umask a file created with mode 0666 ends up as 0644, so a mode of 0600 below has
    // to come from the service itself.
    const UmaskScope umask(022);
    {
        auto service = open();
        ASSERT_TRUE(service) << service.error().message.toStdString();
        ASSERT_TRUE(signUp(**service));
        // The service must still be open here: SQLite normally deletes the -wal and -shm files
        // when the last connection closes. The sign-up before it ensures that there has been a
        // write.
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
