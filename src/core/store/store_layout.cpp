#include "core/store/store_layout.h"

#include <sqlite3.h>

namespace tc::storeengine::layout {

namespace {

// The first column of the first row of a query; null when there is no row.
QString firstText(sqlite3* db, const char* sql, int* rc) {
    sqlite3_stmt* stmt = nullptr;
    QString text;
    *rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (*rc == SQLITE_OK) {
        *rc = sqlite3_step(stmt);
        if (*rc == SQLITE_ROW) {
            text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                     sqlite3_column_bytes(stmt, 0));
            if (text.isNull()) {
                text = QLatin1String("");
            }
        }
        if (*rc == SQLITE_ROW || *rc == SQLITE_DONE) {
            *rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(stmt);
    return text;
}

} // namespace

Error openError(ErrorCode code, const QString& path, const QString& why) {
    return Error{code, QStringLiteral("Cannot open the database file %1: %2").arg(path, why)};
}

Status checkBeforeWriting(sqlite3* db, const QString& path) {
    int rc = SQLITE_OK;
    const bool hasMeta = !firstText(db,
                                    "SELECT name FROM sqlite_master WHERE type = 'table' "
                                    "AND name = 'docstore_meta'",
                                    &rc)
                              .isNull();
    if (rc != SQLITE_OK) {
        const int primary = sqlite3_extended_errcode(db) & 0xFF;
        const bool damaged = primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
        return openError(damaged ? ErrorCode::DataLoss : ErrorCode::Unavailable,
                         path,
                         (damaged ? QStringLiteral("it is damaged or not a database (%1).")
                                  : QStringLiteral("%1."))
                             .arg(QString::fromUtf8(sqlite3_errmsg(db))));
    }
    if (hasMeta) {
        const QString text =
            firstText(db, "SELECT value FROM docstore_meta WHERE key = 'schema_version'", &rc);
        bool ok = false;
        const int stored = text.toInt(&ok);
        if (!ok) {
            return openError(ErrorCode::DataLoss,
                             path,
                             QStringLiteral("its document tables have no readable version."));
        }
        if (stored > schemaVersion) {
            return openError(ErrorCode::FailedPrecondition,
                             path,
                             QStringLiteral("it was written by a newer version of the app "
                                            "(document schema %1; this version reads up to %2). "
                                            "Update the app to open it.")
                                 .arg(stored)
                                 .arg(schemaVersion));
        }
    }
    if (sqlite3_db_readonly(db, "main") == 1) {
        return openError(ErrorCode::Unavailable, path, QStringLiteral("it cannot be written."));
    }
    return Done{};
}

Status configure(const StoreConnection& connection) {
    int rc = SQLITE_OK;
    const QString mode = firstText(connection.db(), "PRAGMA journal_mode=WAL", &rc);
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        return openError(ErrorCode::Unavailable,
                         connection.path(),
                         QStringLiteral("the write-ahead journal cannot be enabled (%1).")
                             .arg(QString::fromUtf8(sqlite3_errmsg(connection.db()))));
    }
    // synchronous=NORMAL: in WAL mode a crash of the process never loses a
    // commit (a power loss may lose the last ones). A big batch grows the WAL
    // file; keep at most 32 MiB of it after a checkpoint. A 64 MiB page cache
    // and memory-mapped reads keep queries off the read() system call.
    return connection.exec("PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=33554432;"
                           "PRAGMA cache_size=-65536; PRAGMA mmap_size=268435456");
}

Status createTables(const StoreConnection& connection) {
    return connection.exec(
        "CREATE TABLE IF NOT EXISTS docstore_meta("
        "  key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS docstore_fields("
        "  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
        "CREATE TABLE IF NOT EXISTS docstore_collections("
        "  id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE);"
        "CREATE TABLE IF NOT EXISTS docstore_documents("
        "  doc INTEGER PRIMARY KEY, collection INTEGER NOT NULL, id TEXT NOT NULL,"
        "  create_time INTEGER NOT NULL, update_time INTEGER NOT NULL, data BLOB NOT NULL);"
        "CREATE UNIQUE INDEX IF NOT EXISTS docstore_documents_by_path"
        "  ON docstore_documents(collection, id);"
        "CREATE TABLE IF NOT EXISTS docstore_index_entries("
        "  key BLOB PRIMARY KEY, doc INTEGER NOT NULL) WITHOUT ROWID;"
        "CREATE TABLE IF NOT EXISTS docstore_changes("
        "  seq INTEGER PRIMARY KEY, collection TEXT NOT NULL, commit_time INTEGER NOT NULL);"
        "INSERT OR IGNORE INTO docstore_meta(key, value) VALUES('schema_version', '1');");
}

QString storedIndexFingerprint(sqlite3* db) {
    int rc = SQLITE_OK;
    return firstText(db, "SELECT value FROM docstore_meta WHERE key = 'index_catalogue'", &rc);
}

} // namespace tc::storeengine::layout
