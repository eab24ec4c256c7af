/*
 * Holds the expected tables and indexes as one list, compares an SQLite file with it, and creates
 * or rebuilds what differs. The check runs first and writes nothing; its Inspection either refuses
 * the file or names the pieces to rebuild, and the repair step acts on that. Switching the journal
 * mode comes between the two and outside a transaction, since SQLite cannot change to WAL inside
 * one. The repair then runs in the caller's transaction, and refilling the index entries is left
 * to the caller.
 */
#include "core/store/store_layout.h"

#include <sqlite3.h>

namespace tc::storeengine::layout {

namespace {

// A table or index of the store. Derivable pieces are rebuilt when missing
// or of another shape; the others hold data nothing else has.
struct Piece {
    const char* name;
    const char* table; // an index's table; null for a table
    // Compared with the file by name and order. Types and constraints are not compared, so a
    // change made only to those in the create text does not reach a table that already exists.
    QStringList columns;
    bool derivable;
    const char* create;
};

// The order matters: repairAndCreate creates the pieces from first to last, so a table must stand
// before its index. The list is built once and never changed, which lets inspect keep pointers
// into it.
const std::vector<Piece>& pieces() {
    static const std::vector<Piece> all{
        {"docstore_meta",
         nullptr,
         {QStringLiteral("key"), QStringLiteral("value")},
         true,
         "CREATE TABLE IF NOT EXISTS docstore_meta("
         "  key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID"},
        {"docstore_fields",
         nullptr,
         {QStringLiteral("id"), QStringLiteral("name")},
         false,
         "CREATE TABLE IF NOT EXISTS docstore_fields("
         "  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)"},
        {"docstore_collections",
         nullptr,
         {QStringLiteral("id"), QStringLiteral("path")},
         false,
         "CREATE TABLE IF NOT EXISTS docstore_collections("
         "  id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE)"},
        {"docstore_documents",
         nullptr,
         {QStringLiteral("doc"),
          QStringLiteral("collection"),
          QStringLiteral("id"),
          QStringLiteral("create_time"),
          QStringLiteral("update_time"),
          QStringLiteral("data")},
         false,
         "CREATE TABLE IF NOT EXISTS docstore_documents("
         "  doc INTEGER PRIMARY KEY, collection INTEGER NOT NULL, id TEXT NOT NULL,"
         "  create_time INTEGER NOT NULL, update_time INTEGER NOT NULL, data BLOB NOT NULL)"},
        {"docstore_documents_by_path",
         "docstore_documents",
         {QStringLiteral("collection"), QStringLiteral("id")},
         true,
         "CREATE UNIQUE INDEX IF NOT EXISTS docstore_documents_by_path"
         "  ON docstore_documents(collection, id)"},
        {"docstore_index_entries",
         nullptr,
         {QStringLiteral("key"), QStringLiteral("doc")},
         true,
         "CREATE TABLE IF NOT EXISTS docstore_index_entries("
         "  key BLOB PRIMARY KEY, doc INTEGER NOT NULL) WITHOUT ROWID"},
        {"docstore_changes",
         nullptr,
         {QStringLiteral("seq"), QStringLiteral("collection"), QStringLiteral("commit_time")},
         true,
         "CREATE TABLE IF NOT EXISTS docstore_changes("
         "  seq INTEGER PRIMARY KEY, collection TEXT NOT NULL, commit_time INTEGER NOT NULL)"},
    };
    return all;
}

// The first column of the first row of a query; null when there is no row.
QString firstText(sqlite3* db, const char* sql, int* rc, const QString& bind = QString()) {
    sqlite3_stmt* stmt = nullptr;
    QString text;
    *rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (*rc == SQLITE_OK) {
        // The null destructor argument means SQLite keeps the pointer and makes no copy, so this
        // buffer has to live until the statement has been stepped.
        const QByteArray utf8 = bind.toUtf8();
        if (!bind.isNull()) {
            sqlite3_bind_text(stmt, 1, utf8.constData(), static_cast<int>(utf8.size()), nullptr);
        }
        *rc = sqlite3_step(stmt);
        if (*rc == SQLITE_ROW) {
            text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                     sqlite3_column_bytes(stmt, 0));
            // A column holding SQL NULL yields a null QString, which would read as "no row". It is
            // turned into an empty, non-null text to keep the two apart.
            if (text.isNull()) {
                text = QLatin1String("");
            }
        }
        if (*rc == SQLITE_ROW || *rc == SQLITE_DONE) {
            *rc = SQLITE_OK;
        }
    }
    // Finalizing a null statement does nothing, so this also serves when the prepare failed.
    sqlite3_finalize(stmt);
    return text;
}

// The bound text must stay alive through the whole loop, as SQLite reads it without copying. The
// list is also empty when the statement cannot be prepared.
QStringList texts(sqlite3* db, const char* sql, const QString& bind) {
    QStringList out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        const QByteArray utf8 = bind.toUtf8();
        sqlite3_bind_text(stmt, 1, utf8.constData(), static_cast<int>(utf8.size()), nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        }
    }
    sqlite3_finalize(stmt);
    return out;
}

// The columns of an index on its table; empty when there is no such index on
// it or it is not unique.
QStringList uniqueIndexColumns(sqlite3* db, const QString& index, const QString& table) {
    sqlite3_stmt* stmt = nullptr;
    bool isUnique = false;
    if (sqlite3_prepare_v2(db,
                           "SELECT \"unique\" FROM pragma_index_list(?1) WHERE name = ?2",
                           -1,
                           &stmt,
                           nullptr) == SQLITE_OK) {
        const QByteArray t = table.toUtf8();
        const QByteArray i = index.toUtf8();
        sqlite3_bind_text(stmt, 1, t.constData(), static_cast<int>(t.size()), nullptr);
        sqlite3_bind_text(stmt, 2, i.constData(), static_cast<int>(i.size()), nullptr);
        isUnique = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == 1;
    }
    sqlite3_finalize(stmt);
    // An index with the right columns but no uniqueness must not pass as correct. The empty list
    // never equals a piece's columns, so inspect marks the index for rebuilding.
    if (!isUnique) {
        return {};
    }
    return texts(db, "SELECT name FROM pragma_index_info(?1) ORDER BY seqno", index);
}

// Selecting the constant 1 gives a non-null text for any row, whatever the table holds, and LIMIT
// 1 stops at the first. A table name cannot be bound as a parameter, so it is joined into the SQL.
bool hasRows(sqlite3* db, const char* table) {
    int rc = SQLITE_OK;
    const QByteArray sql = QByteArray("SELECT 1 FROM ") + table + " LIMIT 1";
    return !firstText(db, sql.constData(), &rc).isNull();
}

// Must be called before anything else uses the connection, since SQLite reports the error of the
// latest call. The low byte of an extended code is its primary code: SQLITE_CORRUPT_INDEX is 779,
// and 779 & 0xFF is 11, SQLITE_CORRUPT, so it gives DataLoss. A busy file, code 5, gives
// Unavailable.
Error damaged(const QString& path, sqlite3* db) {
    const int primary = sqlite3_extended_errcode(db) & 0xFF;
    const bool notOurs = primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
    return openError(
        notOurs ? ErrorCode::DataLoss : ErrorCode::Unavailable,
        path,
        (notOurs ? QStringLiteral("it is damaged or not a database (%1).") : QStringLiteral("%1."))
            .arg(QString::fromUtf8(sqlite3_errmsg(db))));
}

// What the store's pieces look like in the file.
Result<Inspection> inspect(sqlite3* db, const QString& path) {
    Inspection found;
    std::vector<const Piece*> wrong;
    for (const Piece& piece : pieces()) {
        const QString name = QString::fromLatin1(piece.name);
        const QStringList columns =
            piece.table ? uniqueIndexColumns(db, name, QString::fromLatin1(piece.table))
                        : tableColumns(db, name);
        // A table counts here even when its columns are wrong, so that a file with damaged store
        // tables is not taken for a new one.
        if (!piece.table && !columns.isEmpty()) {
            found.started = true;
        }
        if (columns != piece.columns) {
            wrong.push_back(&piece);
        }
    }
    if (!found.started) {
        return found; // a new store: everything is created
    }
    // The columns are looked up first so that the row query does not run against a table that is
    // not there.
    const bool documentsHeld = tableColumns(db, QStringLiteral("docstore_documents")).size() > 0 &&
                               hasRows(db, "docstore_documents");
    for (const Piece* piece : wrong) {
        const QString name = QString::fromLatin1(piece->name);
        const bool missing = piece->table ? false : tableColumns(db, name).isEmpty();
        // A wrong documents table is always refused. The field and collection tables are refused
        // only while documents exist that need them: with docstore_fields missing and no documents
        // it is rebuilt, with one document the file is refused.
        if (!piece->derivable && (name == QLatin1String("docstore_documents") || documentsHeld)) {
            return openError(ErrorCode::DataLoss,
                             path,
                             QStringLiteral("its table %1 is %2, and the documents cannot be "
                                            "read without it.")
                                 .arg(name,
                                      missing ? QStringLiteral("missing")
                                              : QStringLiteral("of another layout")));
        }
        // Missing pieces are listed along with misshapen ones; the later drop uses IF EXISTS, so
        // it does nothing for them.
        found.rebuild << name;
        // A rebuilt entries table starts empty. A rebuilt meta table has lost the fingerprint of
        // the index catalogue, so nothing tells any more which catalogue the existing entries were
        // built with.
        if (name == QLatin1String("docstore_index_entries") ||
            name == QLatin1String("docstore_meta")) {
            found.rebuildEntries = true;
        }
    }
    return found;
}

} // namespace

Error openError(ErrorCode code, const QString& path, const QString& why) {
    return Error{code, QStringLiteral("Cannot open the database file %1: %2").arg(path, why)};
}

QStringList tableColumns(sqlite3* db, const QString& table) {
    return texts(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid", table);
}

Result<Inspection> checkBeforeWriting(sqlite3* db, const QString& path) {
    int rc = SQLITE_OK;
    const bool hasMeta = !firstText(db,
                                    "SELECT name FROM sqlite_master WHERE type = 'table' "
                                    "AND name = 'docstore_meta'",
                                    &rc)
                              .isNull();
    // SQLite does not read a file when opening it, so a file that is not a database can first show
    // itself at this query.
    if (rc != SQLITE_OK) {
        return damaged(path, db);
    }
    // Without a meta table there is no version to test, and inspect alone decides: the file is
    // either new or has its meta table rebuilt.
    if (hasMeta) {
        const QString text =
            firstText(db, "SELECT value FROM docstore_meta WHERE key = 'schema_version'", &rc);
        bool ok = false;
        const int stored = text.toInt(&ok);
        // A missing version row ends here too, because toInt on the null text sets ok to false.
        if (!ok) {
            return openError(ErrorCode::DataLoss,
                             path,
                             QStringLiteral("its document tables have no readable version."));
        }
        // This must precede inspect, which would take the different tables of a newer layout for
        // damage or list them for rebuilding. A stored version of 2 is refused while schemaVersion
        // is 1.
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
    Result<Inspection> found = inspect(db, path);
    if (!found) {
        return found;
    }
    // Tested last, so a read-only file that is also damaged or too new is reported for that reason
    // first.
    if (sqlite3_db_readonly(db, "main") == 1) {
        return openError(ErrorCode::Unavailable, path, QStringLiteral("it cannot be written."));
    }
    return found;
}

// The cache size is negative because SQLite then counts in KiB: 65536 KiB are 64 MiB. The mmap
// size is in bytes, 268435456 being 256 MiB.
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

// All drops come before the first create. Without them, CREATE ... IF NOT EXISTS would keep a
// misshapen piece as it is. A failure returns at once with earlier steps already done, so the
// caller has to roll its transaction back.
Status repairAndCreate(const StoreConnection& connection, const Inspection& found) {
    for (const Piece& piece : pieces()) {
        if (!found.rebuild.contains(QString::fromLatin1(piece.name))) {
            continue;
        }
        // SQLite refuses DROP TABLE for an index and the reverse, so the kind of the piece selects
        // the statement.
        const QByteArray drop =
            QByteArray(piece.table ? "DROP INDEX IF EXISTS " : "DROP TABLE IF EXISTS ") +
            piece.name;
        if (Status s = connection.exec(drop.constData()); !s) {
            return s;
        }
    }
    for (const Piece& piece : pieces()) {
        if (Status s = connection.exec(piece.create); !s) {
            return s;
        }
    }
    // OR IGNORE keeps a version row that is already there. The '1' is written out separately from
    // schemaVersion, so the two have to be changed together.
    return connection.exec(
        "INSERT OR IGNORE INTO docstore_meta(key, value) VALUES('schema_version', '1')");
}

// The text is null for a new file or a rebuilt meta table, until a fingerprint has been written.
QString storedIndexFingerprint(sqlite3* db) {
    int rc = SQLITE_OK;
    return firstText(db, "SELECT value FROM docstore_meta WHERE key = 'index_catalogue'", &rc);
}

} // namespace tc::storeengine::layout
