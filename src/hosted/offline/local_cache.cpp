/*
 * Keeps documents in a StoreEngine database together with a queue of write batches the service has
 * not yet answered, and works out what the user sees from both. For a path with pending writes,
 * `m_base` holds the service's version, while the engine holds the view: that base with the queued
 * batches applied in order. commit() adds at the back; markSent() flags the front, and confirm()
 * or refuse() then takes it off. The service's versions enter through putServerVersions(). The
 * queue and the bases live in memory and in tables, and a failed transaction leaves both as they
 * were.
 */
#include "hosted/offline/local_cache.h"

#include "core/store/write_transforms.h"
#include "hosted/offline/write_codec.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace tc::hosted::offline {

namespace {

// (A queue's seq only orders the batches it holds: a number used before by
// a batch long gone may come back.)
const char* const kTables = "CREATE TABLE IF NOT EXISTS offline_pending("
                            "  seq INTEGER PRIMARY KEY,"
                            "  writes BLOB NOT NULL,"
                            "  local_time INTEGER NOT NULL,"
                            "  maybe_sent INTEGER NOT NULL DEFAULT 0);"
                            "CREATE TABLE IF NOT EXISTS offline_base("
                            "  path TEXT PRIMARY KEY,"
                            "  data BLOB,"
                            "  create_time INTEGER NOT NULL,"
                            "  update_time INTEGER NOT NULL) WITHOUT ROWID;"
                            "CREATE TABLE IF NOT EXISTS offline_synced(key TEXT PRIMARY KEY) "
                            "WITHOUT ROWID;";

// The message is that of the connection's latest call, so this must run before anything else uses
// `db`.
Error sqlError(sqlite3* db, const QString& doing) {
    return Error{ErrorCode::Unavailable,
                 QStringLiteral("%1 in the offline cache failed: %2")
                     .arg(doing, QString::fromUtf8(sqlite3_errmsg(db)))};
}

// One prepared statement for the length of a call.
class Statement {
public:
    // A failed prepare leaves the statement null, which ok() reports. Callers test that before
    // they trust a step.
    Statement(sqlite3* db, const char* sql) : m_db(db) {
        sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }
    void bind(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    void bind(int i, const QByteArray& v) {
        // SQLite makes its own copy of the bytes. In bindText() this is essential, as the UTF-8
        // array is gone when the function returns.
        sqlite3_bind_blob(m_stmt, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    void bindText(int i, const QString& v) {
        const QByteArray utf8 = v.toUtf8();
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bindNull(int i) { sqlite3_bind_null(m_stmt, i); }
    int step() { return sqlite3_step(m_stmt); }
    // Runs a statement that gives no rows and readies it for the next round of a loop. The
    // bindings are cleared so that no value of one row can slip into the next.
    bool run() {
        const bool done = sqlite3_step(m_stmt) == SQLITE_DONE;
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        return done;
    }
    // Columns count from 0, while bind() counts from 1. The bytes are copied because SQLite's
    // pointer lasts only until the next step or the end of the statement.
    QByteArray blob(int i) const {
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, i)),
                          sqlite3_column_bytes(m_stmt, i));
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// Each path once, in the order of its first write: writes to a, b and a give a, b. The pending
// counts rely on this, since a batch counts once for a path however often it writes there.
std::vector<QString> pathsOf(const std::vector<WriteBatch::Write>& writes) {
    std::vector<QString> paths;
    std::set<QString> seen;
    for (const WriteBatch::Write& write : writes) {
        if (seen.insert(write.reference.path()).second)
            paths.push_back(write.reference.path());
    }
    return paths;
}

// Looks into nested maps as well, at any depth.
bool hasServerTimestamp(const ValueMap& data) {
    for (const auto& [key, value] : data) {
        if (value.is(Value::Type::ServerTimestamp))
            return true;
        if (value.is(Value::Type::Map) && hasServerTimestamp(value.toMap()))
            return true;
    }
    return false;
}

void tighten(const QString& path) {
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

// The name comes from a hash of the uid, so it has a fixed length and no character of the uid can
// upset the path. 32 hex digits are the first 16 bytes of the hash.
QString cacheFileFor(const QString& folder, const QString& uid) {
    const QByteArray hash = QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256);
    return QDir(folder).filePath(
        QStringLiteral("cache-%1.db").arg(QString::fromLatin1(hash.toHex().left(32))));
}

Result<std::unique_ptr<LocalCache>> LocalCache::open(const QString& path, const QString& database) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return Error{ErrorCode::Unavailable,
                     QStringLiteral("The offline cache's folder %1 cannot be made.").arg(folder)};
    // The folder is closed to others before the engine creates files in it. The files themselves
    // follow once they exist.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto engine = StoreEngine::open(path);
    if (!engine)
        return engine.error();
    (*engine)->setEnforceRules(false);
    // SQLite's side files hold document data too. One that does not exist just makes the call
    // fail, and that is ignored.
    for (const char* suffix : {"", "-wal", "-shm"})
        tighten(path + QString::fromLatin1(suffix));
    std::unique_ptr<LocalCache> cache(new LocalCache(std::move(engine).value(), database));
    if (Status s = cache->load(); !s)
        return s.error();
    return cache;
}

LocalCache::LocalCache(std::unique_ptr<StoreEngine> engine, QString database)
    : m_engine(std::move(engine)),
      m_database(std::move(database)) {}

LocalCache::~LocalCache() = default;

const QString& LocalCache::path() const {
    return m_engine->path();
}

// Fills the queue, the bases and the synced keys from the tables in one transaction. It appends to
// the members, so it is meant for a fresh object, as open() uses it.
Status LocalCache::load() {
    return m_engine->transact([this](sqlite3* db) -> Status {
        bool present = false;
        {
            Statement tables(db,
                             "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                             "('offline_pending', 'offline_base', 'offline_synced')");
            present = tables.ok() && tables.step() == SQLITE_ROW &&
                      sqlite3_column_int(tables.get(), 0) == 3;
        }
        // If one or two of the three tables exist, the count is below 3 and the whole script runs,
        // leaving the existing ones alone.
        if (!present && sqlite3_exec(db, kTables, nullptr, nullptr, nullptr) != SQLITE_OK)
            return sqlError(db, QStringLiteral("Preparing the tables"));
        // The order of seq is the order of the commits, and each view depends on it.
        Statement pending(db,
                          "SELECT seq, writes, local_time, maybe_sent FROM offline_pending "
                          "ORDER BY seq");
        Statement base(db, "SELECT path, data, create_time, update_time FROM offline_base");
        Statement synced(db, "SELECT key FROM offline_synced");
        if (!pending.ok() || !base.ok() || !synced.ok())
            return sqlError(db, QStringLiteral("Reading the queue"));
        while (pending.step() == SQLITE_ROW) {
            auto writes = decodeWrites(pending.blob(1));
            // A batch that cannot be decoded fails the whole opening; skipping it would silently
            // lose a user's write.
            if (!writes)
                return writes.error();
            m_pending.push_back(
                Pending{sqlite3_column_int64(pending.get(), 0),
                        std::move(writes).value(),
                        Timestamp::fromMicroseconds(sqlite3_column_int64(pending.get(), 2)),
                        sqlite3_column_int64(pending.get(), 3) != 0});
        }
        while (base.step() == SQLITE_ROW) {
            Base b;
            // NULL means that no version of the service is held for the document, which differs
            // from a document with no fields.
            if (sqlite3_column_type(base.get(), 1) != SQLITE_NULL) {
                auto data = decodeData(base.blob(1));
                if (!data)
                    return data.error();
                b.data = std::move(data).value();
            }
            b.createTime = Timestamp::fromMicroseconds(sqlite3_column_int64(base.get(), 2));
            b.updateTime = Timestamp::fromMicroseconds(sqlite3_column_int64(base.get(), 3));
            m_base.emplace(QString::fromUtf8(
                               reinterpret_cast<const char*>(sqlite3_column_text(base.get(), 0))),
                           std::move(b));
        }
        while (synced.step() == SQLITE_ROW)
            m_synced.insert(QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(synced.get(), 0))));
        recountPaths();
        return Done{};
    });
}

// Counts, for each path, the batches that write to it. Two batches on a and one on b give a = 2, b
// = 1. It is run again whenever a batch leaves the queue or is put back.
void LocalCache::recountPaths() {
    m_pendingPaths.clear();
    for (const Pending& p : m_pending) {
        for (const QString& path : pathsOf(p.writes))
            ++m_pendingPaths[path];
    }
}

// True for a document that a pending Set creates and of which no service version is held. An
// update alone is not enough, as it makes no document. Once the Set is confirmed, the base either
// has data or is gone, and this turns false.
bool LocalCache::isOnlyHere(const QString& path) const {
    const auto base = m_base.find(path);
    if (!hasPendingWrites(path) || base == m_base.end() || base->second.data)
        return false;
    return std::any_of(m_pending.begin(), m_pending.end(), [&](const Pending& p) {
        return std::any_of(p.writes.begin(), p.writes.end(), [&](const WriteBatch::Write& w) {
            return w.kind == WriteBatch::Write::Kind::Set && w.reference.path() == path;
        });
    });
}

Result<DocumentSnapshot> LocalCache::get(const DocumentReference& reference) {
    Result<DocumentSnapshot> doc = m_engine->getDocument(reference, std::nullopt);
    // The engine knows nothing of the queue, so the flag is added on the way out, here and in
    // query().
    if (doc)
        doc.value().hasPendingWrites = hasPendingWrites(reference.path());
    return doc;
}

Result<QuerySnapshot> LocalCache::query(const Query& query) {
    Result<QuerySnapshot> result = m_engine->runQuery(query, std::nullopt);
    if (result) {
        QuerySnapshot& snapshot = result.value();
        for (DocumentSnapshot& doc : snapshot.documents) {
            doc.hasPendingWrites = hasPendingWrites(doc.reference.path());
            snapshot.hasPendingWrites = snapshot.hasPendingWrites || doc.hasPendingWrites;
        }
    }
    return result;
}

// Applies those of the writes that concern `path`, in order, with `time` as the value for server
// timestamps. An update of a document that is not there is skipped: for update, set, update on a
// missing document, the first does nothing and the last works on what the set made.
std::optional<ValueMap> LocalCache::applyTo(std::optional<ValueMap> data,
                                            const std::vector<WriteBatch::Write>& writes,
                                            const QString& path,
                                            Timestamp time) {
    for (const WriteBatch::Write& write : writes) {
        if (write.reference.path() != path)
            continue;
        if (write.kind == WriteBatch::Write::Kind::Set)
            data = applySet(write.data, time);
        else if (data)
            data = applyUpdate(*data, write.data, time);
    }
    return data;
}

// The service's version with each pending batch applied on top. It uses the queue as it stands, so
// confirm() and refuse() must take the head off before they call it.
StoreEngine::Version LocalCache::viewOf(const DocumentReference& reference,
                                        const Base& base) const {
    StoreEngine::Version version{reference, base.data, base.createTime, base.updateTime};
    for (const Pending& p : m_pending) {
        const bool touches = std::any_of(p.writes.begin(), p.writes.end(), [&](const auto& w) {
            return w.reference == reference;
        });
        if (!touches)
            continue;
        const bool existed = version.data.has_value();
        version.data = applyTo(std::move(version.data), p.writes, reference.path(), p.localTime);
        // The batch that brings the document into being gives its creation time. With no base, a
        // Set at local time 100 and an update at 200 give created 100, updated 200.
        if (!existed && version.data)
            version.createTime = p.localTime;
        version.updateTime = p.localTime;
    }
    return version;
}

// Returns work that writes the bases of these paths into the table. It reads `m_base` when it
// runs, not when it is made, so callers change the map first. A path no longer in the map has its
// row deleted.
StoreEngine::TransactionWork LocalCache::saveBases(std::vector<QString> paths) const {
    return [this, paths = std::move(paths)](sqlite3* db) -> Status {
        Statement put(db,
                      "INSERT OR REPLACE INTO offline_base(path, data, create_time, update_time) "
                      "VALUES(?1, ?2, ?3, ?4)");
        Statement drop(db, "DELETE FROM offline_base WHERE path = ?1");
        if (!put.ok() || !drop.ok())
            return sqlError(db, QStringLiteral("Keeping the service's versions"));
        for (const QString& path : paths) {
            const auto base = m_base.find(path);
            if (base == m_base.end()) {
                drop.bindText(1, path);
                if (!drop.run())
                    return sqlError(db, QStringLiteral("Keeping the service's versions"));
                continue;
            }
            put.bindText(1, path);
            if (base->second.data)
                put.bind(2, encodeData(*base->second.data, m_database));
            else
                put.bindNull(2);
            put.bind(3, base->second.createTime.microseconds());
            put.bind(4, base->second.updateTime.microseconds());
            if (!put.run())
                return sqlError(db, QStringLiteral("Keeping the service's versions"));
        }
        return Done{};
    };
}

// Shows a batch at once and queues it for the service. The bases have to be taken before the
// engine applies the writes, which replace the service's versions there.
Status LocalCache::commit(std::vector<WriteBatch::Write> writes,
                          std::vector<DocumentChange>* changes) {
    const std::vector<QString> paths = pathsOf(writes);
    // The service's versions of documents no pending write touched yet are
    // what the user sees now.
    std::map<QString, Base> newBases;
    for (const QString& path : paths) {
        // With writes already pending, the engine holds a view and not the service's version. The
        // base kept earlier remains the right one.
        if (m_base.count(path))
            continue;
        const auto reference = DocumentReference::tryParse(path);
        // A document the cache does not hold gets a base without data. refuse() needs that to make
        // a created document vanish again.
        Base base;
        if (reference) {
            if (auto doc = m_engine->getDocument(*reference, std::nullopt)) {
                base.data = doc->data;
                base.createTime = doc->createTime;
                base.updateTime = doc->updateTime;
            }
        }
        newBases.emplace(path, std::move(base));
    }
    // What the user sees gets every write whose document is here (or made
    // by this batch); the queue gets them all.
    WriteBatch local;
    std::set<QString> present;
    for (const WriteBatch::Write& write : writes) {
        const QString& path = write.reference.path();
        const auto fresh = newBases.find(path);
        // A write counts as held if this batch already made the document, or if it is here now: a
        // new base answers that directly, and otherwise the engine's view does. If a and b are
        // both missing, then update a, set b, update b shows only the two writes to b, while all
        // three are queued.
        const bool held =
            present.count(path) ||
            (fresh != newBases.end() ? fresh->second.data.has_value()
                                     : m_engine->getDocument(write.reference, std::nullopt).ok());
        if (write.kind == WriteBatch::Write::Kind::Set) {
            local.set(write.reference, write.data);
            present.insert(path);
        } else if (held) {
            local.update(write.reference, write.data);
            present.insert(path);
        }
    }
    const QByteArray encoded = encodeWrites(writes, m_database);
    qint64 seq = 0;
    // The time the echo gave the server timestamps: the queue keeps the
    // same, so that every later view of the pending writes shows the echo's
    // guess until the service's times replace it.
    Timestamp localTime;
    // The map changes before the transaction because saveBases() reads it, and this copy brings it
    // back if the transaction fails.
    std::map<QString, Base> saved = m_base;
    for (auto& [path, base] : newBases)
        m_base[path] = base;
    std::vector<QString> basePaths;
    for (const auto& [path, base] : newBases)
        basePaths.push_back(path);
    const StoreEngine::TransactionWork bases = saveBases(basePaths);
    // The visible documents, their bases and the queue row are stored together. Split up, a crash
    // could leave a write that is shown but never sent.
    const Status done = m_engine->commit(
        std::move(local), std::nullopt, changes, [&](sqlite3* db, Timestamp time) -> Status {
            localTime = time;
            if (Status s = bases(db); !s)
                return s;
            // maybe_sent takes its default of 0, to match the `false` given to the queue in memory
            // below.
            Statement insert(db, "INSERT INTO offline_pending(writes, local_time) VALUES(?1, ?2)");
            if (!insert.ok())
                return sqlError(db, QStringLiteral("Queueing a write"));
            insert.bind(1, encoded);
            insert.bind(2, localTime.microseconds());
            if (!insert.run())
                return sqlError(db, QStringLiteral("Queueing a write"));
            seq = sqlite3_last_insert_rowid(db);
            return Done{};
        });
    if (!done) {
        m_base = std::move(saved);
        return done;
    }
    // The queue in memory grows only after the transaction has succeeded, so the failure above has
    // just the bases to restore.
    m_pending.push_back(Pending{seq, std::move(writes), localTime, false});
    for (const QString& path : paths)
        ++m_pendingPaths[path];
    return Done{};
}

// Takes in versions from the service without hiding pending writes. With writes pending, the
// version becomes the new base and the engine gets the view over it; otherwise it goes to the
// engine as it is. A version older than the one held is passed over, since answers can arrive out
// of order, and one with the same time is taken.
Status LocalCache::putServerVersions(const std::vector<StoreEngine::Version>& versions,
                                     std::vector<DocumentChange>* changes) {
    std::vector<StoreEngine::Version> puts;
    std::vector<QString> basePaths;
    std::map<QString, Base> saved = m_base;
    for (const StoreEngine::Version& version : versions) {
        const QString& path = version.reference.path();
        if (hasPendingWrites(path)) {
            if (!version.data)
                continue; // out of a query's result: the writes still stand
            Base& base = m_base[path];
            if (base.data && version.updateTime < base.updateTime)
                continue;
            base = Base{version.data, version.createTime, version.updateTime};
            basePaths.push_back(path);
            puts.push_back(viewOf(version.reference, base));
            continue;
        }
        // A version without data has no time worth comparing and is stored directly.
        if (version.data) {
            auto held = m_engine->getDocument(version.reference, std::nullopt);
            if (held && version.updateTime < held->updateTime)
                continue;
        }
        puts.push_back(version);
    }
    const Status done = m_engine->putVersions(puts, changes, saveBases(basePaths));
    if (!done)
        m_base = std::move(saved);
    return done;
}

// A head already marked needs no second transaction, so a repeated attempt costs nothing here. The
// flag in memory follows only after the stored one.
Status LocalCache::markSent() {
    if (m_pending.empty() || m_pending.front().maybeSent)
        return Done{};
    const qint64 seq = m_pending.front().seq;
    const Status done = m_engine->transact([seq](sqlite3* db) -> Status {
        Statement mark(db, "UPDATE offline_pending SET maybe_sent = 1 WHERE seq = ?1");
        mark.bind(1, seq);
        if (!mark.ok() || !mark.run())
            return sqlError(db, QStringLiteral("Marking a write as sent"));
        return Done{};
    });
    if (done)
        m_pending.front().maybeSent = true;
    return done;
}

// Stores `puts` and the bases of `basePaths` and drops `head` from the
// queue, in one transaction; when that fails, the queue and the bases are
// as they were (`saved`).
Status LocalCache::takeOffQueue(const Pending& head,
                                const std::vector<StoreEngine::Version>& puts,
                                const std::vector<QString>& basePaths,
                                std::map<QString, Base> saved,
                                std::vector<DocumentChange>* changes) {
    const qint64 seq = head.seq;
    const StoreEngine::TransactionWork bases = saveBases(basePaths);
    const Status done = m_engine->putVersions(puts, changes, [&](sqlite3* db) -> Status {
        if (Status s = bases(db); !s)
            return s;
        Statement drop(db, "DELETE FROM offline_pending WHERE seq = ?1");
        drop.bind(1, seq);
        if (!drop.ok() || !drop.run())
            return sqlError(db, QStringLiteral("Taking a write off the queue"));
        return Done{};
    });
    // Callers have already popped the head, so it goes back to the front, and the counts are made
    // anew to include it.
    if (!done) {
        m_base = std::move(saved);
        m_pending.push_front(head);
        recountPaths();
    }
    return done;
}

// Makes the head part of the service's version of each document it wrote. The head is popped first
// so that hasPendingWrites() and viewOf() see only the batches behind it.
Status LocalCache::confirm(const std::map<QString, Timestamp>& updateTimes,
                           std::vector<DocumentChange>* changes,
                           std::vector<DocumentReference>* refetch) {
    if (m_pending.empty())
        return Done{};
    const Pending head = m_pending.front();
    m_pending.pop_front();
    recountPaths();
    std::map<QString, Base> saved = m_base;
    std::vector<StoreEngine::Version> puts;
    std::vector<QString> basePaths;
    for (const QString& path : pathsOf(head.writes)) {
        const auto reference = DocumentReference::tryParse(path);
        if (!reference)
            continue;
        Base base = m_base[path];
        const auto time = updateTimes.find(path);
        // Without a time from the service, the later of the two known times is used, so that a
        // document's update time never goes back.
        const Timestamp confirmed =
            time != updateTimes.end() ? time->second : std::max(base.updateTime, head.localTime);
        // The batch is now part of the service's version, unless the
        // version held already has it. Its server timestamps keep the
        // echo's guess until the document is read again: the update time
        // need not be the time the service gave them, and a second guess
        // would show the write once more.
        bool guessed = false;
        // A watch can bring the written document before this answer comes. With the base at 500
        // and the write confirmed at 700, the batch is applied; with the base already at 700 or
        // later it is left alone, as applying it again could overwrite newer data.
        if (!base.data || base.updateTime < confirmed) {
            const bool existed = base.data.has_value();
            base.data = applyTo(std::move(base.data), head.writes, path, head.localTime);
            if (!existed)
                base.createTime = confirmed;
            base.updateTime = confirmed;
            guessed = std::any_of(head.writes.begin(), head.writes.end(), [&](const auto& w) {
                return w.reference.path() == path && hasServerTimestamp(w.data);
            });
        }
        basePaths.push_back(path);
        // Later batches still need the base, so it stays, and the engine gets the view with those
        // batches on top.
        if (hasPendingWrites(path)) {
            m_base[path] = base;
            puts.push_back(viewOf(*reference, base));
            continue;
        }
        // With no writes left the engine alone holds the document. The path is in `basePaths` but
        // no longer in the map, which makes saveBases() delete its row.
        m_base.erase(path);
        // No data here means that the batch only updated a document this machine never held, so
        // there is nothing to store.
        if (base.data)
            puts.push_back(
                StoreEngine::Version{*reference, base.data, base.createTime, base.updateTime});
        if (guessed && refetch)
            refetch->push_back(*reference);
    }
    return takeOffQueue(head, puts, basePaths, std::move(saved), changes);
}

// Takes the head off as if it had never been made; later batches stay. With a base of n = 1, a
// refused batch setting n to 2 and a later update of m to 5, the view becomes n = 1, m = 5.
Status LocalCache::refuse(std::vector<DocumentChange>* changes,
                          std::map<QString, ValueMap>* known) {
    if (m_pending.empty())
        return Done{};
    const Pending head = m_pending.front();
    m_pending.pop_front();
    recountPaths();
    std::map<QString, Base> saved = m_base;
    std::vector<StoreEngine::Version> puts;
    std::vector<QString> basePaths;
    for (const QString& path : pathsOf(head.writes)) {
        const auto reference = DocumentReference::tryParse(path);
        if (!reference)
            continue;
        const Base base = m_base[path];
        // Hands out the service's data for the paths where some is held; a document made only by
        // the queue gets no entry.
        if (known && base.data)
            (*known)[path] = *base.data;
        basePaths.push_back(path);
        // Built while the base is still at hand. If the refused batch created the document and no
        // other write is pending, the view has no data and the document leaves the cache.
        StoreEngine::Version view = viewOf(*reference, base);
        if (!hasPendingWrites(path))
            m_base.erase(path);
        puts.push_back(std::move(view));
    }
    return takeOffQueue(head, puts, basePaths, std::move(saved), changes);
}

// Notes, across restarts, that the service has answered this key once. Later answers find it in
// memory and skip the transaction.
Status LocalCache::markSynced(const QString& key) {
    if (m_synced.count(key))
        return Done{};
    const Status done = m_engine->transact([&key](sqlite3* db) -> Status {
        Statement insert(db, "INSERT OR IGNORE INTO offline_synced(key) VALUES(?1)");
        insert.bindText(1, key);
        if (!insert.ok() || !insert.run())
            return sqlError(db, QStringLiteral("Noting an answer"));
        return Done{};
    });
    // The key enters memory only once it is stored, so after a failure the next answer tries
    // again.
    if (done)
        m_synced.insert(key);
    return done;
}

} // namespace tc::hosted::offline
