/*
 * Keeps one row of metadata per stored object in a SQLite database and turns SQLite's result codes
 * into Result and Status values. open() connects, checks the layout version and creates the table
 * and index. After that put(), find(), pathsOfSize() and remove() each take the mutex, prepare a
 * statement that lives for that call only, bind it and step it. They share one connection, and
 * lastError() reads its message from there, so it has to run before another call replaces the
 * message.
 */
#include "core/storage/object_metadata_table.h"

#include <sqlite3.h>

namespace tc::storage_detail {
namespace {

constexpr int kLayoutVersion = 1;

// A prepared statement, finalised on scope exit.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_rc == SQLITE_OK; }
    sqlite3_stmt* get() const { return m_stmt; }

    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when this
    // method returns and the statement is stepped later. Parameter indexes start at 1, column
    // indexes at 0.
    void bindText(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(
            m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_ERROR;
};

QString columnText(sqlite3_stmt* stmt, int column) {
    // The text is fetched before its length, because sqlite3_column_bytes() counts the bytes of
    // the form the value was last converted to, here UTF-8.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
}

} // namespace

Result<std::unique_ptr<ObjectMetadataTable>> ObjectMetadataTable::open(const QString& path) {
    sqlite3* db = nullptr;
    const QByteArray name = path.toUtf8();
    int rc = sqlite3_open_v2(name.constData(),
                             &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    // A failed open can still hand back a connection that carries the message, so the text is
    // copied before the connection is closed.
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
        sqlite3_close(db);
        return Error{
            ErrorCode::Unavailable,
            QStringLiteral("Could not open the storage metadata \"%1\": %2.").arg(path, message)};
    }
    // From here the table owns the connection, so the early returns below close it. The statement
    // below lives in an inner block and is finalised first, as sqlite3_close() refuses a
    // connection with open statements.
    std::unique_ptr<ObjectMetadataTable> table(new ObjectMetadataTable(db));
    sqlite3_busy_timeout(db, 5000);

    int version = 0;
    {
        // SQLite reads the file only on first use, so a file that is no database shows up here
        // rather than at the open above. A new file reads as version 0.
        Statement stmt(db, "PRAGMA user_version");
        if (!stmt.ok() || sqlite3_step(stmt.get()) != SQLITE_ROW) {
            const int code = sqlite3_errcode(db);
            Error error =
                table->lastError(QStringLiteral("read the storage metadata \"%1\"").arg(path));
            if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
                error.code = ErrorCode::DataLoss;
            }
            return error;
        }
        version = sqlite3_column_int(stmt.get(), 0);
    }
    if (version > kLayoutVersion) {
        return Error{ErrorCode::FailedPrecondition,
                     QStringLiteral("The storage metadata \"%1\" was written by a newer version "
                                    "of the app (layout %2).")
                         .arg(path)
                         .arg(version)};
    }
    // This runs at each successful version check; a table and index already there are kept.
    // user_version comes last because sqlite3_exec() stops at the first failure, so the version is
    // set only once both exist. It has to change together with kLayoutVersion.
    const char* setup = "PRAGMA journal_mode=WAL;"
                        "PRAGMA synchronous=NORMAL;"
                        "CREATE TABLE IF NOT EXISTS storage_objects("
                        " path TEXT PRIMARY KEY NOT NULL,"
                        " content_type TEXT,"
                        " size INTEGER NOT NULL,"
                        " time_created INTEGER NOT NULL,"
                        " updated INTEGER NOT NULL) WITHOUT ROWID;"
                        // Objects of one size, for keeping one copy of equal ones.
                        "CREATE INDEX IF NOT EXISTS storage_objects_by_size"
                        " ON storage_objects(size, path);"
                        "PRAGMA user_version=1;";
    if (sqlite3_exec(db, setup, nullptr, nullptr, nullptr) != SQLITE_OK) {
        const int code = sqlite3_errcode(db);
        Error error =
            table->lastError(QStringLiteral("set up the storage metadata \"%1\"").arg(path));
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
            error.code = ErrorCode::DataLoss;
        }
        return error;
    }
    return table;
}

ObjectMetadataTable::~ObjectMetadataTable() {
    sqlite3_close(m_db);
}

// One arg() call fills both places, so a "%2" inside a path in what stays as it is.
Error ObjectMetadataTable::lastError(const QString& what) const {
    return Error{
        ErrorCode::Unavailable,
        QStringLiteral("Could not %1: %2.").arg(what, QString::fromUtf8(sqlite3_errmsg(m_db)))};
}

// The row is replaced whole, time_created included, so a caller that wants to keep the creation
// time has to pass it in.
Status ObjectMetadataTable::put(const ObjectMetadata& metadata) {
    const std::lock_guard lock(m_mutex);
    Statement stmt(m_db,
                   "INSERT OR REPLACE INTO storage_objects"
                   "(path, content_type, size, time_created, updated) VALUES(?,?,?,?,?)");
    if (!stmt.ok()) {
        return lastError(QStringLiteral("record the metadata of \"%1\"").arg(metadata.path));
    }
    stmt.bindText(1, metadata.path);
    if (metadata.contentType) {
        stmt.bindText(2, *metadata.contentType);
    } else {
        sqlite3_bind_null(stmt.get(), 2);
    }
    sqlite3_bind_int64(stmt.get(), 3, metadata.size);
    sqlite3_bind_int64(stmt.get(), 4, metadata.timeCreated.microseconds());
    sqlite3_bind_int64(stmt.get(), 5, metadata.updated.microseconds());
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        return lastError(QStringLiteral("record the metadata of \"%1\"").arg(metadata.path));
    }
    return Done{};
}

// Equal size plus a path range fits the index on (size, path), which also yields path order. For
// "users/U1" the range ends just before "users/U10", so "users/U1/a.wav" is found, while
// "users/U10/a.wav" sorts after the end.
Result<std::vector<QString>>
ObjectMetadataTable::pathsOfSize(qint64 size, const QString& folder, int limit) {
    const std::lock_guard lock(m_mutex);
    Statement stmt(m_db,
                   "SELECT path FROM storage_objects WHERE size = ? AND path >= ? AND path < ? "
                   "ORDER BY path LIMIT ?");
    if (!stmt.ok()) {
        return lastError(QStringLiteral("look up objects of %1 bytes").arg(size));
    }
    // Paths under "<folder>/": from "<folder>/" up to "<folder>0" ("0"
    // follows "/").
    sqlite3_bind_int64(stmt.get(), 1, size);
    stmt.bindText(2, folder + QLatin1Char('/'));
    stmt.bindText(3, folder + QLatin1Char('0'));
    sqlite3_bind_int(stmt.get(), 4, limit);
    std::vector<QString> paths;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        paths.push_back(columnText(stmt.get(), 0));
    }
    // The loop also ends on an error; the paths gathered so far are then dropped rather than
    // passed off as a complete answer.
    if (rc != SQLITE_DONE) {
        return lastError(QStringLiteral("look up objects of %1 bytes").arg(size));
    }
    return paths;
}

Status ObjectMetadataTable::remove(const QString& path) {
    const std::lock_guard lock(m_mutex);
    Statement stmt(m_db, "DELETE FROM storage_objects WHERE path = ?");
    if (!stmt.ok()) {
        return lastError(QStringLiteral("forget the metadata of \"%1\"").arg(path));
    }
    stmt.bindText(1, path);
    // Deleting a path that has no row also ends in SQLITE_DONE and counts as success.
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        return lastError(QStringLiteral("forget the metadata of \"%1\"").arg(path));
    }
    return Done{};
}

Result<std::optional<ObjectMetadata>> ObjectMetadataTable::find(const QString& path) {
    const std::lock_guard lock(m_mutex);
    Statement stmt(m_db,
                   "SELECT content_type, size, time_created, updated FROM storage_objects "
                   "WHERE path = ?");
    if (!stmt.ok()) {
        return lastError(QStringLiteral("read the metadata of \"%1\"").arg(path));
    }
    stmt.bindText(1, path);
    // path is the primary key, so one step gives the only row, or SQLITE_DONE for none.
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) {
        return std::optional<ObjectMetadata>();
    }
    if (rc != SQLITE_ROW) {
        return lastError(QStringLiteral("read the metadata of \"%1\"").arg(path));
    }
    ObjectMetadata metadata;
    metadata.path = path;
    // NULL stays none, distinct from a content type stored as empty text.
    if (sqlite3_column_type(stmt.get(), 0) != SQLITE_NULL) {
        metadata.contentType = columnText(stmt.get(), 0);
    }
    metadata.size = sqlite3_column_int64(stmt.get(), 1);
    metadata.timeCreated = Timestamp::fromMicroseconds(sqlite3_column_int64(stmt.get(), 2));
    metadata.updated = Timestamp::fromMicroseconds(sqlite3_column_int64(stmt.get(), 3));
    return std::optional<ObjectMetadata>(std::move(metadata));
}

} // namespace tc::storage_detail
