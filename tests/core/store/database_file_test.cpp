// The start-up check of the shared database file: it refuses what is not the
// app's and changes nothing.

#include "core/store/database_file.h"
#include "core/store/embedded_document_store.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace tc::testing {
namespace {

QString q(const char* text) {
    return QString::fromUtf8(text);
}

// A file that cannot be opened yields an empty array, so folderState cannot tell it from a file
// that is empty.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The QFile closes when it goes out of scope, so the bytes are written out before the check looks
// at them. A failed ASSERT ends only this helper, not the test that called it.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Runs one or more statements separated by semicolons on a connection of its own, and creates the
// database when the path does not exist yet. When this is the only connection to a WAL database,
// closing it folds the log back into the main file.
void rawSql(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// A store file with documents, as the app leaves it (WAL journal mode).
void storeFile(const QString& path) {
    // The store lives only until the end of this function, so a caller that goes on with raw SQL
    // does not share the file with it.
    auto store =
        EmbeddedDocumentStore::open(path, [] { return std::optional<QString>(q("alice")); });
    ASSERT_TRUE(store);
}

// What must not change: which files the folder holds, and each of them byte
// for byte (the journal mode is in the database file's header), but for the
// contents of a shared-memory file (-shm) that readers use to coordinate.
QMap<QString, QByteArray> folderState(const QString& folder) {
    QMap<QString, QByteArray> state;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        // A -shm file is recorded with empty contents rather than left out, so its appearing or
        // vanishing still counts as a change.
        state.insert(
            name, name.endsWith(q("-shm")) ? QByteArray() : readAll(QDir(folder).filePath(name)));
    }
    return state;
}

// A connection that keeps a WAL with data open during a check.
sqlite3* g_walHolder = nullptr;

// One start-up case: prepare receives a path in a fresh, empty folder and leaves there whatever
// the check is to find.
struct FileRow {
    const char* name;
    std::function<void(const QString& path)> prepare;
    std::optional<ErrorCode> refused; // none: accepted
};

class DatabaseFileCheck : public ::testing::TestWithParam<FileRow> {};

TEST_P(DatabaseFileCheck, RefusesWhatIsNotOursAndChangesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(q("tunecrate.db"));
    GetParam().prepare(path);
    const auto before = folderState(dir.path());

    const Status status = database_file::check(path, q("start with --data-dir elsewhere"));

    // Compared while g_walHolder is still open, because closing the last connection would
    // checkpoint the log and delete it. For the Missing row this also shows that the check does
    // not create the file.
    EXPECT_EQ(folderState(dir.path()), before);
    // The exchange leaves null behind, so the next row cannot close the same connection twice.
    // Rows without a holder pass null, which sqlite3_close accepts.
    sqlite3_close(std::exchange(g_walHolder, nullptr));
    if (!GetParam().refused) {
        EXPECT_TRUE(status) << status.error().message.toStdString();
        return;
    }
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, *GetParam().refused) << status.error().message.toStdString();
    EXPECT_TRUE(status.error().message.startsWith(path)) << status.error().message.toStdString();
    // The hint handed to check comes back as the last alternative of the message, after ", or "
    // and with a full stop added.
    EXPECT_TRUE(status.error().message.endsWith(q(", or start with --data-dir elsewhere.")))
        << status.error().message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    StartUp,
    DatabaseFileCheck,
    ::testing::Values(
        FileRow{"Missing", [](const QString&) {}, std::nullopt},
        FileRow{"Empty", [](const QString& path) { writeAll(path, {}); }, std::nullopt},
        FileRow{"TheAppsOwn",
                [](const QString& path) {
                    // Tables whose names begin with auth_ or search_ may stand beside the store's
                    // own without the file being refused.
                    storeFile(path);
                    rawSql(path,
                           "CREATE TABLE auth_users(uid TEXT);"
                           "CREATE TABLE search_meta(key TEXT)");
                },
                std::nullopt},
        FileRow{"TheAppsOwnWithAWalToRead",
                [](const QString& path) {
                    storeFile(path);
                    // With automatic checkpoints off and the connection left open, the new table
                    // stays in the -wal file, so the check meets a log that still holds data.
                    sqlite3_open(QFile::encodeName(path).constData(), &g_walHolder);
                    sqlite3_exec(g_walHolder,
                                 "PRAGMA wal_autocheckpoint=0; CREATE TABLE auth_x(a)",
                                 nullptr,
                                 nullptr,
                                 nullptr);
                },
                std::nullopt},
        FileRow{"AnotherProgramsTableStillInTheWal",
                [](const QString& path) {
                    // The main file alone would pass here: the foreign table notes is recorded
                    // only in the log, so the check has to read the log as well to refuse.
                    storeFile(path);
                    sqlite3_open(QFile::encodeName(path).constData(), &g_walHolder);
                    sqlite3_exec(g_walHolder,
                                 "PRAGMA wal_autocheckpoint=0; CREATE TABLE notes(a)",
                                 nullptr,
                                 nullptr,
                                 nullptr);
                },
                ErrorCode::FailedPrecondition},
        FileRow{"NotADatabase",
                [](const QString& path) {
                    QByteArray garbage(8192, '\0');
                    for (char& c : garbage) {
                        // The bytes differ from run to run; the chance that they begin with a
                        // valid SQLite header is negligible.
                        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
                    }
                    writeAll(path, garbage);
                },
                ErrorCode::DataLoss},
        FileRow{"NewerStoreVersionInWalMode",
                [](const QString& path) {
                    storeFile(path);
                    rawSql(path,
                           "UPDATE docstore_meta SET value = '99' WHERE key = 'schema_version'");
                },
                ErrorCode::FailedPrecondition},
        FileRow{"AnotherProgramsDatabase",
                [](const QString& path) {
                    rawSql(path,
                           "CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url TEXT);"
                           "INSERT INTO moz_places(url) VALUES('x')");
                },
                ErrorCode::FailedPrecondition},
        FileRow{"AnotherProgramsDatabaseInWalMode",
                [](const QString& path) {
                    // One table with an auth_ name does not make the file the app's while notes is
                    // there too. WAL mode is stored in the header, so a check that opened the file
                    // carelessly could leave -wal or -shm files, which the folder comparison would
                    // show.
                    rawSql(path,
                           "PRAGMA journal_mode=WAL; CREATE TABLE notes(body TEXT);"
                           "CREATE TABLE auth_users(uid TEXT)");
                },
                ErrorCode::FailedPrecondition}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace tc::testing
