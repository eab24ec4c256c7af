#include "core/store/store_engine.h"

#include "core/store/access_rules.h"
#include "core/store/document_codec.h"
#include "core/store/field_paths.h"
#include "core/store/index_catalogue.h"
#include "core/store/index_key.h"
#include "core/store/value_order.h"
#include "core/store/write_transforms.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace tc {

Q_LOGGING_CATEGORY(lcDocumentStore, "tunecrate.store")

namespace {

constexpr qint64 changeLogKeep = 4096;

enum StatementId {
    LoadDocument,
    InsertDocument,
    InsertNewDocument,
    UpdateDocument,
    InsertEntry,
    DeleteEntry,
    DeleteEntriesInRange,
    ScanIndex,
    ScanCollection,
    FindCollection,
    FindField,
    FindFieldName,
    InsertField,
    FindCollectionPath,
    InsertCollection,
    LastChange,
    ChangesSince,
    InsertChange,
    PruneChanges,
    DataVersion,
    Begin,
    CommitTransaction,
    Rollback,
    StatementCount,
};

const char* statementSql(int which) {
    switch (which) {
    case LoadDocument:
        return "SELECT doc, create_time, update_time, data FROM docstore_documents "
               "WHERE collection = ?1 AND id = ?2";
    case InsertDocument:
        return "INSERT INTO docstore_documents(collection, id, create_time, update_time, data) "
               "VALUES(?1, ?2, ?3, ?4, ?5)";
    case InsertNewDocument:
        return "INSERT INTO docstore_documents(collection, id, create_time, update_time, data) "
               "VALUES(?1, ?2, ?3, ?3, ?4) ON CONFLICT(collection, id) DO NOTHING";
    case UpdateDocument:
        return "UPDATE docstore_documents SET update_time = ?2, data = ?3 WHERE doc = ?1";
    case InsertEntry:
        return "INSERT OR REPLACE INTO docstore_index_entries(key, doc) VALUES(?1, ?2)";
    case DeleteEntry:
        return "DELETE FROM docstore_index_entries WHERE key = ?1";
    case DeleteEntriesInRange:
        return "DELETE FROM docstore_index_entries WHERE key >= ?1 AND key < ?2 AND doc = ?3";
    case ScanIndex:
        return "SELECT d.collection, d.id, d.create_time, d.update_time, d.data "
               "FROM docstore_index_entries AS e JOIN docstore_documents AS d ON d.doc = e.doc "
               "WHERE e.key >= ?1 AND e.key < ?2 ORDER BY e.key";
    case ScanCollection:
        return "SELECT id, create_time, update_time, data FROM docstore_documents "
               "WHERE collection = ?1 ORDER BY id";
    case FindCollection:
        return "SELECT id FROM docstore_collections WHERE path = ?1";
    case FindField:
        return "SELECT id FROM docstore_fields WHERE name = ?1";
    case FindFieldName:
        return "SELECT name FROM docstore_fields WHERE id = ?1";
    case InsertField:
        return "INSERT INTO docstore_fields(name) VALUES(?1)";
    case FindCollectionPath:
        return "SELECT path FROM docstore_collections WHERE id = ?1";
    case InsertCollection:
        return "INSERT INTO docstore_collections(path) VALUES(?1)";
    case LastChange:
        return "SELECT seq, commit_time FROM docstore_changes ORDER BY seq DESC LIMIT 1";
    case ChangesSince:
        return "SELECT seq, collection FROM docstore_changes WHERE seq > ?1 ORDER BY seq";
    case InsertChange:
        return "INSERT INTO docstore_changes(seq, collection, commit_time) VALUES(?1, ?2, ?3)";
    case PruneChanges:
        return "DELETE FROM docstore_changes WHERE seq <= ?1";
    case DataVersion:
        return "PRAGMA data_version";
    case Begin:
        return "BEGIN IMMEDIATE";
    case CommitTransaction:
        return "COMMIT";
    case Rollback:
        return "ROLLBACK";
    default:
        return "";
    }
}

// The collection path and id of a document path.
std::pair<QString, QString> splitDocumentPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return {path.left(slash), path.mid(slash + 1)};
}

QString collectionIdOf(const QString& collectionPath) {
    const qsizetype slash = collectionPath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? collectionPath : collectionPath.mid(slash + 1);
}

} // namespace

// A prepared statement with its bound values kept alive until reset.
class StoreEngine::Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) !=
            SQLITE_OK) {
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool isValid() const { return m_stmt != nullptr; }

    void bind(int index, const QString& text) {
        m_keep.push_back(text.toUtf8());
        sqlite3_bind_text(m_stmt,
                          index,
                          m_keep.back().constData(),
                          static_cast<int>(m_keep.back().size()),
                          SQLITE_STATIC);
    }
    void bind(int index, const QByteArray& blob) {
        m_keep.push_back(blob);
        sqlite3_bind_blob(m_stmt,
                          index,
                          m_keep.back().constData(),
                          static_cast<int>(m_keep.back().size()),
                          SQLITE_STATIC);
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(m_stmt); }

    QString text(int column) const {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)),
                                 sqlite3_column_bytes(m_stmt, column));
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    const char* blob(int column, qsizetype* size) const {
        const void* data = sqlite3_column_blob(m_stmt, column);
        *size = sqlite3_column_bytes(m_stmt, column);
        return static_cast<const char*>(data);
    }

    void reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_keep.clear();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    std::vector<QByteArray> m_keep;
};

namespace {

// Resets a statement when the scope ends.
template <typename S> class Using {
public:
    explicit Using(S& statement) : m_statement(statement) {}
    ~Using() { m_statement.reset(); }
    Using(const Using&) = delete;
    Using& operator=(const Using&) = delete;
    S* operator->() { return &m_statement; }

private:
    S& m_statement;
};

Error openError(ErrorCode code, const QString& path, const QString& why) {
    return Error{code, QStringLiteral("Cannot open the database file %1: %2").arg(path, why)};
}

} // namespace

// The field-name dictionary, cached in memory. New names are added inside
// the commit that first stores them; a rolled-back commit forgets them.
class StoreEngine::FieldDictionary final : public FieldNames {
public:
    explicit FieldDictionary(StoreEngine& engine) : m_engine(engine) {}

    std::optional<quint32> numberFor(const QString& name) override {
        if (auto it = m_numbers.constFind(name); it != m_numbers.constEnd()) {
            return *it;
        }
        {
            Using find(m_engine.statement(FindField));
            find->bind(1, name);
            if (find->step() == SQLITE_ROW) {
                const auto number = static_cast<quint32>(find->integer(0));
                remember(number, name);
                return number;
            }
        }
        Using insert(m_engine.statement(InsertField));
        insert->bind(1, name);
        if (insert->step() != SQLITE_DONE) {
            return std::nullopt;
        }
        const auto number = static_cast<quint32>(sqlite3_last_insert_rowid(m_engine.m_db));
        remember(number, name);
        m_uncommitted.push_back(name);
        return number;
    }

    const QString* nameOf(quint32 number) override {
        if (number < m_names.size() && !m_names[number].isNull()) {
            return &m_names[number];
        }
        // Added by another process since we last looked.
        Using find(m_engine.statement(FindFieldName));
        find->bind(1, static_cast<qint64>(number));
        if (find->step() != SQLITE_ROW) {
            return nullptr;
        }
        remember(number, find->text(0));
        return &m_names[number];
    }

    void committed() { m_uncommitted.clear(); }

    void rolledBack() {
        for (const QString& name : m_uncommitted) {
            m_names[m_numbers.take(name)] = QString();
        }
        m_uncommitted.clear();
    }

private:
    void remember(quint32 number, const QString& name) {
        if (number >= m_names.size()) {
            m_names.resize(number + 1);
        }
        m_names[number] = name;
        m_numbers.insert(name, number);
    }

    StoreEngine& m_engine;
    std::vector<QString> m_names; // by number; null for unknown numbers
    QHash<QString, quint32> m_numbers;
    std::vector<QString> m_uncommitted;
};

// Runs passive checkpoints on its own thread and connection when asked.
class StoreEngine::Checkpointer {
public:
    static constexpr int requestPages = 1000;
    static constexpr int inlinePages = 16000;

    static std::unique_ptr<Checkpointer> start(const QString& path) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(),
                            &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            return nullptr; // the commits checkpoint themselves
        }
        sqlite3_busy_timeout(db, 5000);
        return std::unique_ptr<Checkpointer>(new Checkpointer(db));
    }

    ~Checkpointer() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
        sqlite3_close_v2(m_db);
    }

    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    void request() {
        {
            std::lock_guard lock(m_mutex);
            m_pending = true;
        }
        m_wake.notify_one();
    }

private:
    explicit Checkpointer(sqlite3* db) : m_db(db), m_thread([this] { run(); }) {}

    void run() {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [this] { return m_pending || m_stopping; });
            if (m_stopping) {
                return;
            }
            m_pending = false;
            lock.unlock();
            sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            lock.lock();
        }
    }

    sqlite3* m_db;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the members above exist
};

int StoreEngine::walHook(void* engine, sqlite3* db, const char* name, int pages) {
    auto* self = static_cast<StoreEngine*>(engine);
    if (pages < Checkpointer::requestPages) {
        return SQLITE_OK;
    }
    if (self->m_checkpointer && pages < Checkpointer::inlinePages) {
        self->m_checkpointer->request();
    } else {
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    return SQLITE_OK;
}

StoreEngine::StoreEngine(QString path, sqlite3* db)
    : m_path(std::move(path)),
      m_db(db),
      m_fields(std::make_unique<FieldDictionary>(*this)) {}

StoreEngine::~StoreEngine() {
    for (const auto& observer : m_observers) {
        observer->detach(m_db);
    }
    m_checkpointer.reset(); // before closing: the last connection to close checkpoints
    m_fields.reset();
    m_statements.clear();
    sqlite3_close_v2(m_db);
}

Error StoreEngine::sqliteError(const QString& doing) const {
    const int code = sqlite3_extended_errcode(m_db);
    const int primary = code & 0xFF;
    ErrorCode ours = ErrorCode::Internal;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_IOERR ||
        primary == SQLITE_FULL || primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY) {
        ours = ErrorCode::Unavailable;
    } else if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
        ours = ErrorCode::DataLoss;
    }
    return Error{ours,
                 QStringLiteral("%1 failed in the database file %2: %3")
                     .arg(doing, m_path, QString::fromUtf8(sqlite3_errmsg(m_db)))};
}

StoreEngine::Statement& StoreEngine::statement(int which) {
    return *m_statements[static_cast<size_t>(which)];
}

Status StoreEngine::exec(const char* sql) {
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return sqliteError(QStringLiteral("Preparing the database"));
    }
    return Done{};
}

Result<std::unique_ptr<StoreEngine>>
StoreEngine::open(const QString& path, std::vector<std::shared_ptr<CommitObserver>> observers) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        return openError(ErrorCode::Unavailable, path, QStringLiteral("it is not a file."));
    }
    const bool create = !info.exists();
    if (create && !QDir().mkpath(info.absolutePath())) {
        return openError(
            ErrorCode::Unavailable, path, QStringLiteral("its folder cannot be created."));
    }
    sqlite3* db = nullptr;
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString why =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return openError(ErrorCode::Unavailable, path, why + QLatin1Char('.'));
    }
    std::unique_ptr<StoreEngine> engine(new StoreEngine(path, db));
    engine->m_observers = std::move(observers);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    if (Status status = engine->initialise(); !status) {
        return status.error();
    }
    engine->m_checkpointer = Checkpointer::start(path);
    sqlite3_wal_hook(db, &StoreEngine::walHook, engine.get());
    return engine;
}

Status StoreEngine::initialise() {
    // 1. Read before writing anything: a file that is not a database, is
    //    damaged, or comes from a newer version stops here untouched.
    sqlite3_stmt* probe = nullptr;
    int rc = sqlite3_prepare_v2(
        m_db,
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'docstore_meta'",
        -1,
        &probe,
        nullptr);
    bool hasMeta = false;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(probe);
        hasMeta = rc == SQLITE_ROW;
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(probe);
    if (rc != SQLITE_OK) {
        const int primary = sqlite3_extended_errcode(m_db) & 0xFF;
        const bool damaged = primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
        return openError(damaged ? ErrorCode::DataLoss : ErrorCode::Unavailable,
                         m_path,
                         (damaged ? QStringLiteral("it is damaged or not a database (%1).")
                                  : QStringLiteral("%1."))
                             .arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
    }
    if (hasMeta) {
        sqlite3_stmt* version = nullptr;
        rc = sqlite3_prepare_v2(m_db,
                                "SELECT value FROM docstore_meta WHERE key = 'schema_version'",
                                -1,
                                &version,
                                nullptr);
        QString text;
        if (rc == SQLITE_OK && sqlite3_step(version) == SQLITE_ROW) {
            text =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(version, 0)));
        }
        sqlite3_finalize(version);
        bool ok = false;
        const int stored = text.toInt(&ok);
        if (!ok) {
            return openError(ErrorCode::DataLoss,
                             m_path,
                             QStringLiteral("its document tables have no readable version."));
        }
        if (stored > schemaVersion) {
            return openError(ErrorCode::FailedPrecondition,
                             m_path,
                             QStringLiteral("it was written by a newer version of the app "
                                            "(document schema %1; this version reads up to %2). "
                                            "Update the app to open it.")
                                 .arg(stored)
                                 .arg(schemaVersion));
        }
    }
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        return openError(ErrorCode::Unavailable, m_path, QStringLiteral("it cannot be written."));
    }

    // 2. Now the file is known to be ours to write.
    sqlite3_stmt* journal = nullptr;
    QString mode;
    if (sqlite3_prepare_v2(m_db, "PRAGMA journal_mode=WAL", -1, &journal, nullptr) == SQLITE_OK &&
        sqlite3_step(journal) == SQLITE_ROW) {
        mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(journal, 0)));
    }
    sqlite3_finalize(journal);
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        return openError(ErrorCode::Unavailable,
                         m_path,
                         QStringLiteral("the write-ahead journal cannot be enabled (%1).")
                             .arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
    }
    // synchronous=NORMAL: in WAL mode a crash of the process never loses a
    // commit (a power loss may lose the last ones). A big batch grows the WAL
    // file; keep at most 32 MiB of it after a checkpoint. A 16 MiB page cache
    // and memory-mapped reads keep queries off the read() system call.
    if (Status s = exec("PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=33554432;"
                        "PRAGMA cache_size=-65536; PRAGMA mmap_size=268435456");
        !s) {
        return s;
    }
    if (Status s = exec("BEGIN IMMEDIATE"); !s) {
        return s;
    }
    Status created =
        exec("CREATE TABLE IF NOT EXISTS docstore_meta("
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
    if (!created) {
        exec("ROLLBACK");
        return created;
    }
    for (int i = 0; i < StatementCount; ++i) {
        m_statements.push_back(std::make_unique<Statement>(m_db, statementSql(i)));
        if (!m_statements.back()->isValid()) {
            Error error = sqliteError(QStringLiteral("Preparing a statement"));
            exec("ROLLBACK");
            return error;
        }
    }
    // Entries built under other index declarations are rebuilt.
    QString fingerprint;
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db,
                               "SELECT value FROM docstore_meta WHERE key = 'index_catalogue'",
                               -1,
                               &stmt,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            fingerprint =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        }
        sqlite3_finalize(stmt);
    }
    if (fingerprint != indexCatalogueFingerprint()) {
        if (Status s = rebuildIndexes(); !s) {
            exec("ROLLBACK");
            return s;
        }
    }
    {
        Using last(statement(LastChange));
        if (last->step() == SQLITE_ROW) {
            m_lastSeq = last->integer(0);
            m_lastCommitTime = last->integer(1);
        }
    }
    for (const auto& observer : m_observers) {
        const auto stored = [this](const QString& collection,
                                   const CommitObserver::DocumentVisitor& visit) {
            return forEachStored(collection, visit);
        };
        if (Status s = observer->attach(m_db, stored); !s) {
            exec("ROLLBACK");
            forgetUncommittedCollections();
            m_fields->rolledBack();
            return s;
        }
    }
    if (Status s = exec("COMMIT"); !s) {
        exec("ROLLBACK");
        return s;
    }
    {
        Using version(statement(DataVersion));
        if (version->step() == SQLITE_ROW) {
            m_dataVersion = version->integer(0);
        }
    }
    return Done{};
}

Result<std::optional<qint64>> StoreEngine::collectionKey(const QString& path, bool create) {
    if (auto it = m_collectionKeys.constFind(path); it != m_collectionKeys.constEnd()) {
        return std::optional<qint64>(*it);
    }
    {
        Using find(statement(FindCollection));
        find->bind(1, path);
        const int rc = find->step();
        if (rc == SQLITE_ROW) {
            const qint64 key = find->integer(0);
            m_collectionKeys.insert(path, key);
            m_collectionPaths.insert(key, path);
            return std::optional<qint64>(key);
        }
        if (rc != SQLITE_DONE) {
            return sqliteError(QStringLiteral("Looking up a collection"));
        }
    }
    if (!create) {
        return std::optional<qint64>();
    }
    Using insert(statement(InsertCollection));
    insert->bind(1, path);
    if (insert->step() != SQLITE_DONE) {
        return sqliteError(QStringLiteral("Adding a collection"));
    }
    const qint64 key = sqlite3_last_insert_rowid(m_db);
    m_collectionKeys.insert(path, key);
    m_collectionPaths.insert(key, path);
    m_uncommittedCollections.push_back(path);
    return std::optional<qint64>(key);
}

std::optional<QString> StoreEngine::collectionPath(qint64 key) {
    if (auto it = m_collectionPaths.constFind(key); it != m_collectionPaths.constEnd()) {
        return *it;
    }
    Using find(statement(FindCollectionPath));
    find->bind(1, key);
    if (find->step() != SQLITE_ROW) {
        return std::nullopt;
    }
    const QString path = find->text(0);
    m_collectionKeys.insert(path, key);
    m_collectionPaths.insert(key, path);
    return path;
}

void StoreEngine::forgetUncommittedCollections() {
    for (const QString& path : m_uncommittedCollections) {
        m_collectionPaths.remove(m_collectionKeys.take(path));
    }
    m_uncommittedCollections.clear();
}

Status StoreEngine::forEachStored(const QString& collectionPath,
                                  const CommitObserver::DocumentVisitor& visit) {
    auto key = collectionKey(collectionPath, false);
    if (!key) {
        return key.error();
    }
    if (!key->has_value()) {
        return Done{}; // no document was ever written there
    }
    Using stmt(statement(ScanCollection));
    stmt->bind(1, **key);
    int rc = SQLITE_OK;
    while ((rc = stmt->step()) == SQLITE_ROW) {
        qsizetype size = 0;
        const char* bytes = stmt->blob(3, &size);
        auto data = decodeDocument(bytes, size, *m_fields);
        auto reference =
            DocumentReference::tryParse(collectionPath + QLatin1Char('/') + stmt->text(0));
        if (!data || !reference) {
            continue; // damaged: reads of it fail too
        }
        if (Status s = visit(*reference, *data); !s) {
            return s;
        }
    }
    if (rc != SQLITE_DONE) {
        return sqliteError(QStringLiteral("Reading the documents of ") + collectionPath);
    }
    return Done{};
}

Status StoreEngine::rebuildIndexes() {
    if (Status s = exec("DELETE FROM docstore_index_entries"); !s) {
        return s;
    }
    sqlite3_stmt* all = nullptr;
    if (sqlite3_prepare_v2(
            m_db, "SELECT doc, collection, id, data FROM docstore_documents", -1, &all, nullptr) !=
        SQLITE_OK) {
        return sqliteError(QStringLiteral("Rebuilding the indexes"));
    }
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(all)) == SQLITE_ROW) {
        const qint64 doc = sqlite3_column_int64(all, 0);
        IndexedDocument where;
        where.collectionKey = sqlite3_column_int64(all, 1);
        where.collectionPath = collectionPath(where.collectionKey).value_or(QString());
        where.id = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(all, 2)));
        auto data = decodeDocument(static_cast<const char*>(sqlite3_column_blob(all, 3)),
                                   sqlite3_column_bytes(all, 3),
                                   *m_fields);
        if (!data) {
            qCWarning(lcDocumentStore).noquote()
                << "Not indexing" << where.collectionPath + QLatin1Char('/') + where.id
                << data.error().message;
            continue;
        }
        if (Status s = replaceIndexEntries(where, doc, std::nullopt, *data); !s) {
            sqlite3_finalize(all);
            return s;
        }
    }
    sqlite3_finalize(all);
    if (rc != SQLITE_DONE) {
        return sqliteError(QStringLiteral("Rebuilding the indexes"));
    }
    const QByteArray sql = "INSERT OR REPLACE INTO docstore_meta(key, value) VALUES"
                           "('index_catalogue', '" +
                           indexCatalogueFingerprint().toLatin1() + "')";
    return exec(sql.constData());
}

std::optional<StoreEngine::Stored> StoreEngine::load(const QString& collectionPath,
                                                     const QString& id) {
    auto key = collectionKey(collectionPath, false);
    if (!key || !key->has_value()) {
        return std::nullopt;
    }
    Using stmt(statement(LoadDocument));
    stmt->bind(1, **key);
    stmt->bind(2, id);
    if (stmt->step() != SQLITE_ROW) {
        return std::nullopt;
    }
    Stored stored;
    stored.doc = stmt->integer(0);
    stored.createTime = Timestamp::fromMicroseconds(stmt->integer(1));
    stored.updateTime = Timestamp::fromMicroseconds(stmt->integer(2));
    qsizetype size = 0;
    const char* bytes = stmt->blob(3, &size);
    auto data = decodeDocument(bytes, size, *m_fields);
    if (data) {
        stored.data = std::move(data).value();
    } else {
        qCWarning(lcDocumentStore).noquote()
            << "Skipping the document" << collectionPath + QLatin1Char('/') + id << "in" << m_path
            << ":" << data.error().message;
    }
    return stored;
}

std::optional<ValueMap> StoreEngine::loadData(const DocumentReference& reference) {
    const auto [collection, id] = splitDocumentPath(reference.path());
    auto stored = load(collection, id);
    if (!stored || !stored->data) {
        return std::nullopt;
    }
    return std::move(stored->data);
}

Result<DocumentSnapshot> StoreEngine::getDocument(const DocumentReference& reference,
                                                  const std::optional<QString>& uid) {
    const auto [collection, id] = splitDocumentPath(reference.path());
    const std::optional<Stored> stored = load(collection, id);
    if (stored && !stored->data) {
        return Error{
            ErrorCode::DataLoss,
            QStringLiteral("The document %1 is damaged and cannot be read.").arg(reference.path())};
    }
    if (m_enforceRules) {
        const auto lookup = [this](const DocumentReference& r) { return loadData(r); };
        if (Status s =
                access_rules::checkGet(uid, reference, stored ? &*stored->data : nullptr, lookup);
            !s) {
            return s.error();
        }
    }
    if (!stored) {
        return Error{ErrorCode::NotFound,
                     QStringLiteral("The document %1 does not exist.").arg(reference.path())};
    }
    return DocumentSnapshot{reference, *stored->data, stored->createTime, stored->updateTime};
}

Result<QuerySnapshot> StoreEngine::runQuery(const Query& query, const std::optional<QString>& uid) {
    if (Status s = validateQuery(query); !s) {
        return s.error();
    }
    if (m_enforceRules) {
        const auto lookup = [this](const DocumentReference& r) { return loadData(r); };
        if (Status s = access_rules::checkQuery(uid, query, lookup); !s) {
            return s.error();
        }
    }
    qint64 collection = 0; // no collection has 0: an index range over it is empty
    if (query.collection()) {
        auto key = collectionKey(query.collection()->path(), false);
        if (!key) {
            return key.error();
        }
        collection = key->value_or(0);
    }
    auto plan = planQuery(query, collection);
    if (!plan) {
        return plan.error();
    }
    if (const auto* scan = std::get_if<IndexScan>(&plan.value())) {
        return scanIndex(query, *scan);
    }
    return scanCollection(query, collection);
}

Result<QuerySnapshot> StoreEngine::scanIndex(const Query& query, const IndexScan& scan) {
    QuerySnapshot result;
    const size_t limit = query.limitCount() ? static_cast<size_t>(*query.limitCount()) : SIZE_MAX;
    Using stmt(statement(ScanIndex));
    stmt->bind(1, scan.lowerKey);
    stmt->bind(2, scan.upperKey);
    qint64 lastCollection = -1;
    QString collectionPrefix; // "tracks/"
    int rc = SQLITE_OK;
    while (result.documents.size() < limit && (rc = stmt->step()) == SQLITE_ROW) {
        if (const qint64 key = stmt->integer(0); key != lastCollection) {
            lastCollection = key;
            collectionPrefix = collectionPath(key).value_or(QString()) + QLatin1Char('/');
        }
        const QString path = collectionPrefix + stmt->text(1);
        qsizetype size = 0;
        const char* bytes = stmt->blob(4, &size);
        auto data = decodeDocument(bytes, size, *m_fields);
        if (!data) {
            qCWarning(lcDocumentStore).noquote()
                << "Skipping the document" << path << "in" << m_path << ":" << data.error().message;
            continue;
        }
        // No filter check: an entry's key holds the document's values, and
        // equivalent values have equal keys (index_key.h), so every document
        // in the range matches.
        auto reference = DocumentReference::tryParse(path);
        if (!reference) {
            continue;
        }
        result.documents.push_back(DocumentSnapshot{std::move(*reference),
                                                    std::move(data).value(),
                                                    Timestamp::fromMicroseconds(stmt->integer(2)),
                                                    Timestamp::fromMicroseconds(stmt->integer(3))});
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && rc != SQLITE_OK) {
        return sqliteError(QStringLiteral("Running ") + query.toString());
    }
    return result;
}

Result<QuerySnapshot> StoreEngine::scanCollection(const Query& query, qint64 collection) {
    QuerySnapshot result;
    if (collection == 0) {
        return result;
    }
    const QString prefix = query.collection()->path() + QLatin1Char('/');
    Using stmt(statement(ScanCollection));
    stmt->bind(1, collection);
    int rc = SQLITE_OK;
    while ((rc = stmt->step()) == SQLITE_ROW) {
        const QString path = prefix + stmt->text(0);
        qsizetype size = 0;
        const char* bytes = stmt->blob(3, &size);
        auto data = decodeDocument(bytes, size, *m_fields);
        if (!data) {
            qCWarning(lcDocumentStore).noquote()
                << "Skipping the document" << path << "in" << m_path << ":" << data.error().message;
            continue;
        }
        if (!matchesFilters(*data, query.filters())) {
            continue;
        }
        if (query.orderField() && !lookupField(*data, *query.orderField())) {
            continue; // ordering by a field leaves out the documents without it
        }
        auto reference = DocumentReference::tryParse(path);
        if (!reference) {
            continue;
        }
        result.documents.push_back(DocumentSnapshot{std::move(*reference),
                                                    std::move(data).value(),
                                                    Timestamp::fromMicroseconds(stmt->integer(1)),
                                                    Timestamp::fromMicroseconds(stmt->integer(2))});
    }
    if (rc != SQLITE_DONE) {
        return sqliteError(QStringLiteral("Running ") + query.toString());
    }
    if (query.orderField()) {
        const QString& field = *query.orderField();
        // Stable: equal values stay in id order.
        std::stable_sort(result.documents.begin(),
                         result.documents.end(),
                         [&](const DocumentSnapshot& a, const DocumentSnapshot& b) {
                             return compareValues(*lookupField(a.data, field),
                                                  *lookupField(b.data, field)) < 0;
                         });
    }
    if (query.limitCount() && result.documents.size() > static_cast<size_t>(*query.limitCount())) {
        result.documents.erase(result.documents.begin() + *query.limitCount(),
                               result.documents.end());
    }
    return result;
}

Status StoreEngine::deleteAllEntriesOf(const IndexedDocument& where, qint64 doc) {
    for (const IndexDefinition* index :
         indexesForCollection(collectionIdOf(where.collectionPath))) {
        const QByteArray prefix = indexScopePrefix(*index, where.collectionKey);
        Using stmt(statement(DeleteEntriesInRange));
        stmt->bind(1, prefix);
        stmt->bind(2, prefixSuccessor(prefix));
        stmt->bind(3, doc);
        if (stmt->step() != SQLITE_DONE) {
            return sqliteError(QStringLiteral("Removing index entries"));
        }
    }
    return Done{};
}

Status StoreEngine::replaceIndexEntries(const IndexedDocument& where,
                                        qint64 doc,
                                        const std::optional<Stored>& before,
                                        const ValueMap& after) {
    const auto indexes = indexesForCollection(collectionIdOf(where.collectionPath));
    if (indexes.empty()) {
        return Done{};
    }
    if (before && !before->data) {
        // The old data is unreadable, so its entries cannot be computed.
        if (Status s = deleteAllEntriesOf(where, doc); !s) {
            return s;
        }
    }
    for (const IndexDefinition* index : indexes) {
        std::vector<QByteArray> oldKeys;
        if (before && before->data) {
            oldKeys = indexKeys(*index, where, *before->data);
        }
        const std::vector<QByteArray> newKeys = indexKeys(*index, where, after);
        for (const QByteArray& key : oldKeys) {
            if (std::find(newKeys.begin(), newKeys.end(), key) != newKeys.end()) {
                continue;
            }
            Using stmt(statement(DeleteEntry));
            stmt->bind(1, key);
            if (stmt->step() != SQLITE_DONE) {
                return sqliteError(QStringLiteral("Removing an index entry"));
            }
        }
        for (const QByteArray& key : newKeys) {
            if (std::find(oldKeys.begin(), oldKeys.end(), key) != oldKeys.end()) {
                continue;
            }
            Using stmt(statement(InsertEntry));
            stmt->bind(1, key);
            stmt->bind(2, doc);
            if (stmt->step() != SQLITE_DONE) {
                return sqliteError(QStringLiteral("Adding an index entry"));
            }
        }
    }
    return Done{};
}

Status StoreEngine::writeDocument(const IndexedDocument& where,
                                  const std::optional<Stored>& before,
                                  const ValueMap& after,
                                  Timestamp commitTime) {
    qint64 doc = 0;
    const QString doing =
        QStringLiteral("Writing ") + where.collectionPath + QLatin1Char('/') + where.id;
    auto bytes = encodeDocument(after, *m_fields);
    if (!bytes) {
        return sqliteError(doing);
    }
    if (before) {
        doc = before->doc;
        Using stmt(statement(UpdateDocument));
        stmt->bind(1, doc);
        stmt->bind(2, static_cast<qint64>(commitTime.microseconds()));
        stmt->bind(3, *bytes);
        if (stmt->step() != SQLITE_DONE) {
            return sqliteError(doing);
        }
    } else {
        Using stmt(statement(InsertDocument));
        stmt->bind(1, where.collectionKey);
        stmt->bind(2, where.id);
        stmt->bind(3, static_cast<qint64>(commitTime.microseconds()));
        stmt->bind(4, static_cast<qint64>(commitTime.microseconds()));
        stmt->bind(5, *bytes);
        if (stmt->step() != SQLITE_DONE) {
            return sqliteError(doing);
        }
        doc = sqlite3_last_insert_rowid(m_db);
    }
    return replaceIndexEntries(where, doc, before, after);
}

Status StoreEngine::readForeignChanges() {
    Using since(statement(ChangesSince));
    since->bind(1, m_lastSeq);
    int rc = SQLITE_OK;
    bool first = true;
    while ((rc = since->step()) == SQLITE_ROW) {
        const qint64 seq = since->integer(0);
        if (first && seq > m_lastSeq + 1 && m_lastSeq > 0) {
            m_pendingExternal.everything = true; // pruned past our position
        }
        first = false;
        m_pendingExternal.collectionPaths.insert(since->text(1));
        m_lastSeq = seq;
    }
    if (rc != SQLITE_DONE) {
        return sqliteError(QStringLiteral("Reading the change log"));
    }
    return Done{};
}

Result<std::optional<DocumentChange>> StoreEngine::tryCreate(WriteBatch::Write& write,
                                                             const QString& collection,
                                                             const QString& id,
                                                             const std::optional<QString>& uid,
                                                             Timestamp commitTime) {
    // The data moves into the new document; when the document turns out to
    // exist, the caller computes it again from the write.
    ValueMap after = applySet(std::move(write.data), commitTime);
    // Gives the resolved data back to the write (resolving it again changes
    // nothing) for the caller's path over an existing document.
    auto notCreated = [&] {
        write.data = std::move(after);
        return std::optional<DocumentChange>();
    };
    if (m_enforceRules) {
        const auto lookup = [this](const DocumentReference& r) { return loadData(r); };
        if (!access_rules::checkWrite(uid, write.reference, nullptr, after, lookup)) {
            // Not allowed as a create; the caller checks it as a write over
            // an existing document (or reports the refusal).
            return notCreated();
        }
    }
    auto key = collectionKey(collection, true);
    if (!key) {
        return key.error();
    }
    const IndexedDocument where{**key, collection, id};
    auto bytes = encodeDocument(after, *m_fields);
    if (!bytes) {
        return sqliteError(QStringLiteral("Writing ") + write.reference.path());
    }
    {
        Using insert(statement(InsertNewDocument));
        insert->bind(1, where.collectionKey);
        insert->bind(2, id);
        insert->bind(3, static_cast<qint64>(commitTime.microseconds()));
        insert->bind(4, *bytes);
        if (insert->step() != SQLITE_DONE) {
            return sqliteError(QStringLiteral("Writing ") + write.reference.path());
        }
    }
    if (sqlite3_changes(m_db) == 0) {
        return notCreated(); // it exists
    }
    if (Status s = replaceIndexEntries(where, sqlite3_last_insert_rowid(m_db), std::nullopt, after);
        !s) {
        return s.error();
    }
    return std::optional<DocumentChange>(DocumentChange{
        write.reference, collection, std::nullopt, std::move(after), commitTime, commitTime});
}

Status StoreEngine::commit(WriteBatch batch,
                           const std::optional<QString>& uid,
                           std::vector<DocumentChange>* changes) {
    std::vector<WriteBatch::Write> writes = batch.takeWrites();
    for (const auto& write : writes) {
        if (Status s = validateWrite(write); !s) {
            return s;
        }
    }
    if (writes.empty()) {
        return Done{};
    }
    {
        Using begin(statement(Begin));
        if (begin->step() != SQLITE_DONE) {
            return sqliteError(QStringLiteral("Starting a commit"));
        }
    }
    std::vector<DocumentChange> local;
    qint64 seqBeforeOurs = m_lastSeq;
    auto fail = [&](Error error) -> Status {
        Using rollback(statement(Rollback));
        rollback->step();
        m_lastSeq = seqBeforeOurs;
        forgetUncommittedCollections();
        m_fields->rolledBack();
        return error;
    };

    // Other connections' commits since we last looked, and the time of the
    // newest commit, so that commit times only grow across processes.
    if (Status s = readForeignChanges(); !s) {
        return fail(s.error());
    }
    seqBeforeOurs = m_lastSeq;
    qint64 lastTime = m_lastCommitTime;
    {
        Using last(statement(LastChange));
        if (last->step() == SQLITE_ROW) {
            lastTime = std::max(lastTime, last->integer(1));
        }
    }
    const Timestamp commitTime = Timestamp::fromMicroseconds(
        std::max<qint64>(Timestamp::now().microseconds(), lastTime + 1));

    // A document written twice in one batch gets two changes, in order.
    auto record = [&](DocumentChange change) { local.push_back(std::move(change)); };
    const auto lookup = [this](const DocumentReference& r) { return loadData(r); };
    static const ValueMap damaged;
    local.reserve(writes.size());
    for (auto& write : writes) {
        const QString& path = write.reference.path();
        auto [collection, id] = splitDocumentPath(path);
        if (write.kind == WriteBatch::Write::Kind::Set) {
            // Most sets create a document: try that first, which saves looking
            // the document up. Inserted tells whether it was new.
            auto created = tryCreate(write, collection, id, uid, commitTime);
            if (!created) {
                return fail(created.error());
            }
            if (created->has_value()) {
                record(std::move(**created));
                continue;
            }
        }
        const std::optional<Stored> stored = load(collection, id);
        const bool update = write.kind == WriteBatch::Write::Kind::Update;
        if (update && !stored) {
            return fail(
                Error{ErrorCode::NotFound, QStringLiteral("No document to update: %1.").arg(path)});
        }
        if (update && !stored->data) {
            return fail(Error{
                ErrorCode::DataLoss,
                QStringLiteral("The document %1 is damaged and cannot be updated.").arg(path)});
        }
        ValueMap after = update ? applyUpdate(*stored->data, write.data, commitTime)
                                : applySet(write.data, commitTime);
        const ValueMap* before = stored && stored->data ? &*stored->data : nullptr;
        if (m_enforceRules) {
            const ValueMap* storedForRules = stored ? (before ? before : &damaged) : nullptr;
            if (Status s =
                    access_rules::checkWrite(uid, write.reference, storedForRules, after, lookup);
                !s) {
                return fail(s.error());
            }
        }
        if (before && *before == after) {
            continue; // unchanged: no write, the update time stays
        }
        auto key = collectionKey(collection, true);
        if (!key) {
            return fail(key.error());
        }
        const IndexedDocument where{**key, collection, id};
        if (Status s = writeDocument(where, stored, after, commitTime); !s) {
            return fail(s.error());
        }
        record(DocumentChange{write.reference,
                              std::move(collection),
                              before ? std::optional<ValueMap>(*before) : std::nullopt,
                              std::move(after),
                              stored ? stored->createTime : commitTime,
                              commitTime});
    }

    // Observers see the final data of every changed document, inside this
    // transaction (a document written twice: both, in order).
    for (const auto& observer : m_observers) {
        for (const DocumentChange& change : local) {
            if (!observer->observes(change.collectionPath)) {
                continue;
            }
            if (Status s = observer->documentWritten(m_db, change.reference, &change.after); !s) {
                return fail(s.error());
            }
        }
    }

    if (!local.empty()) {
        QSet<QString> collections;
        for (const DocumentChange& change : local) {
            collections.insert(change.collectionPath);
        }
        for (const QString& collection : collections) {
            Using insert(statement(InsertChange));
            insert->bind(1, ++m_lastSeq);
            insert->bind(2, collection);
            insert->bind(3, static_cast<qint64>(commitTime.microseconds()));
            if (insert->step() != SQLITE_DONE) {
                return fail(sqliteError(QStringLiteral("Recording the commit")));
            }
        }
        if (m_lastSeq % 256 == 0) {
            Using prune(statement(PruneChanges));
            prune->bind(1, m_lastSeq - changeLogKeep);
            if (prune->step() != SQLITE_DONE) {
                return fail(sqliteError(QStringLiteral("Pruning the change log")));
            }
        }
    }
    {
        Using commitStmt(statement(CommitTransaction));
        if (commitStmt->step() != SQLITE_DONE) {
            return fail(sqliteError(QStringLiteral("Committing")));
        }
    }
    m_uncommittedCollections.clear();
    m_fields->committed();
    m_lastCommitTime = commitTime.microseconds();
    if (changes) {
        *changes = std::move(local);
    }
    return Done{};
}

void StoreEngine::abandonTransaction() {
    if (sqlite3_get_autocommit(m_db) == 0) {
        exec("ROLLBACK");
    }
    forgetUncommittedCollections();
    m_fields->rolledBack();
}

ExternalChanges StoreEngine::takeExternalChanges() {
    qint64 version = m_dataVersion;
    {
        Using stmt(statement(DataVersion));
        if (stmt->step() == SQLITE_ROW) {
            version = stmt->integer(0);
        }
    }
    if (version != m_dataVersion) {
        m_dataVersion = version;
        if (!readForeignChanges()) {
            m_pendingExternal.everything = true;
        }
    }
    return std::exchange(m_pendingExternal, {});
}

} // namespace tc
