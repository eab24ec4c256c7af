// The embedded document store against hand-written SQLite on the same rows.
//
// Fixture: 10 users, 2,000 sets, 20,000 playlists, 200,000 tracks (most
// playlists about 8 tracks, 40 with 1,000, the selected one with 200) and
// 500,000 markers, in the store's file and, as plain relational tables with
// the right indexes, in a second SQLite file.
//
// Figures (printed as ratios at the end; within each iteration both sides are
// measured back to back, and the ratios use the medians, so that the load of
// a shared machine at a given moment affects both alike). Both connections
// use the same settings (WAL, synchronous=NORMAL, 64 MiB cache, mmap).
//   1. first result of "tracks of the selected playlist" (200 tracks) as a
//      live query, against the same query in SQL     goal: at most 1.5x
//   2. commit to listener for one track update with 50 live queries open
//                                                    goal: median <= 2 ms,
//      and the live queries re-run per commit        goal: 1 (only the affected)
//   3. a 10,000-write batch of new tracks with generated ids, against raw
//      inserts of the same rows in one transaction   goal: at least 0.5x throughput
// plus the database sizes and the peak memory. TC_BENCH_KEEP_FIXTURE=1 keeps
// the two database files for inspection.
#include "core/store/embedded_document_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <sys/resource.h>
#include <thread>

namespace tc {
namespace {

using Clock = std::chrono::steady_clock;

// The fixture's indices depend on these sizes agreeing. Playlist p goes into set p / 10, so
// setCount must be at least playlistCount / 10: the last playlist, 19,999, needs set 1,999. The
// selected and the big playlists take 200 + 40 * 1,000 = 40,200 tracks, which must stay below
// trackCount so that something is left for the small ones.
constexpr int userCount = 10;
constexpr int setCount = 2000;
constexpr int playlistCount = 20000;
constexpr int trackCount = 200000;
constexpr int selectedTracks = 200;
constexpr int bigPlaylists = 40;
constexpr int bigPlaylistTracks = 1000;
// Must equal the queries that BM_CommitToListener_50LiveQueries opens, 40 + 1 + 5 + 4. That
// benchmark stops with an error if the sum differs, so change both together.
constexpr int openLiveQueries = 50;
constexpr int batchWrites = 10000;

QString q(const char* text) {
    return QString::fromUtf8(text);
}

// The same text is the user's document id, the owner column in SQL and the entry in read_allowed
// and write_allowed, so every place that names a user has to go through here. User 3 is "u3".
QString uidOf(int user) {
    return QStringLiteral("u%1").arg(user);
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Runs the event loop until done() holds.
void spinUntil(const std::function<bool()>& done) {
    // The condition is tested before waiting, so a result that is already there returns at once.
    // WaitForMoreEvents sleeps while the queue is empty instead of using up a core. Whatever makes
    // done() true must therefore run from this thread's event loop, since nothing else wakes the
    // wait.
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Three codes count as success because the helper takes results from calls of different kinds:
// SQLITE_OK from open, prepare and exec, SQLITE_DONE or SQLITE_ROW from a step. Anything else
// aborts the program, because figures from a half-filled database would mean nothing.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::abort();
    }
}

// sqlite3_exec runs all the statements in the string, so one call can hold a whole schema. The SQL
// text also serves as the label of the error message.
void exec(sqlite3* db, const char* sql) {
    check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

// One track's values, shared by the store's document and the SQL row.
struct TrackRow {
    QString id;
    QString playlistId;
    double order;
    // The user's number, not the id; both sides turn it into the id with uidOf.
    int owner;
    QString name;
    // Microseconds, used by the SQL row. The store's document takes server timestamps instead, so
    // the two sides can differ in this value.
    qint64 createdAt;
};

// The 15 fields here and the document id match the 16 columns of the tracks table, with the same
// durations, URL and source path. A field added or changed on one side needs the same change in
// Relational's schema, insert and select, or the two sides no longer move the same data.
ValueMap trackDocument(const TrackRow& t) {
    const DocumentReference owner(QStringLiteral("users/") + uidOf(t.owner));
    return {
        {QStringLiteral("playlist_ref"),
         DocumentReference(QStringLiteral("playlists/") + t.playlistId)},
        {QStringLiteral("order"), t.order},
        {QStringLiteral("created_at"), Value::serverTimestamp()},
        {QStringLiteral("updated_at"), Value::serverTimestamp()},
        {QStringLiteral("timeline_duration_in_seconds"), 184},
        {QStringLiteral("owner_ref"), owner},
        {QStringLiteral("track_name"), t.name},
        {QStringLiteral("track_file_url"),
         QStringLiteral("https://files.example/users/%1/uploads/%2.mp3").arg(uidOf(t.owner), t.id)},
        {QStringLiteral("is_deleted"), false},
        {QStringLiteral("read_allowed"), ValueList{Value(uidOf(t.owner))}},
        {QStringLiteral("timeline_duration_in_seconds_as_double"), 184.25},
        {QStringLiteral("write_allowed"), ValueList{Value(uidOf(t.owner))}},
        {QStringLiteral("created_by"), owner},
        {QStringLiteral("updated_by"), owner},
        {QStringLiteral("source_file_path"), QStringLiteral("/home/me/Music/%1.mp3").arg(t.name)}};
}

// The hand-written relational side.
class Relational {
public:
    // The steps depend on each other: the settings come first, then the tables, then the
    // statements, because SQLite can't prepare a statement on a table that doesn't exist. The
    // CREATE statements have no IF NOT EXISTS, so the path must name a new database.
    explicit Relational(const QString& path) {
        check(sqlite3_open(QFile::encodeName(path).constData(), &m_db), m_db, "open");
        // The same settings as the store's connection.
        exec(m_db,
             "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536;"
             "PRAGMA mmap_size=268435456;");
        // Each index starts with the columns compared for equality and, where the query sorts,
        // ends with the sort column. With tracks_of_playlist SQLite can walk one playlist's live
        // tracks in ord order and needs no separate sort. read_allowed and write_allowed hold user
        // ids as comma-separated text.
        exec(m_db,
             "CREATE TABLE users(id TEXT PRIMARY KEY, display_name TEXT, email TEXT);"
             "CREATE TABLE sets(id TEXT PRIMARY KEY, owner_id TEXT, set_name TEXT, ord REAL,"
             "  is_deleted INTEGER, read_allowed TEXT, write_allowed TEXT, created_at INTEGER);"
             "CREATE INDEX sets_by_name ON sets(is_deleted, set_name);"
             "CREATE TABLE playlists(id TEXT PRIMARY KEY, set_id TEXT, owner_id TEXT,"
             "  playlist_name TEXT, ord REAL, is_deleted INTEGER, read_allowed TEXT,"
             "  write_allowed TEXT, created_at INTEGER);"
             "CREATE INDEX playlists_of_set ON playlists(set_id, is_deleted, playlist_name);"
             "CREATE TABLE tracks(id TEXT PRIMARY KEY, playlist_id TEXT, ord REAL,"
             "  created_at INTEGER, updated_at INTEGER, duration INTEGER, owner_id TEXT,"
             "  track_name TEXT, track_file_url TEXT, is_deleted INTEGER, read_allowed TEXT,"
             "  duration_double REAL, write_allowed TEXT, created_by TEXT, updated_by TEXT,"
             "  source_file_path TEXT);"
             "CREATE INDEX tracks_of_playlist ON tracks(playlist_id, is_deleted, ord);"
             "CREATE TABLE markers(id TEXT PRIMARY KEY, track_id TEXT, location INTEGER,"
             "  location_double REAL, note TEXT, created_at INTEGER, updated_at INTEGER,"
             "  owner_id TEXT, is_deleted INTEGER, created_by TEXT, updated_by TEXT);"
             "CREATE INDEX markers_of_track ON markers(track_id, is_deleted);");
        // Parameters are reused where columns share a value: ?4 fills both times, ?5 the owner,
        // creator and updater, ?8 both access lists. Nine bound values thus fill 16 columns. The
        // VALUES list names no columns, so it must follow the order of CREATE TABLE.
        prepare(m_insertTrack,
                "INSERT INTO tracks VALUES(?1, ?2, ?3, ?4, ?4, 184, ?5, ?6, ?7, 0, ?8, 184.25, ?8,"
                " ?5, ?5, ?9)");
        prepare(m_insertUser, "INSERT INTO users VALUES(?1, ?2, ?3)");
        prepare(m_insertSet, "INSERT INTO sets VALUES(?1, ?2, ?3, -10.0, 0, ?2, ?2, ?4)");
        prepare(m_insertPlaylist,
                "INSERT INTO playlists VALUES(?1, ?2, ?3, ?4, -10.0, 0, ?3, ?3, ?5)");
        // ?3 goes into both location columns; the REAL affinity of location_double turns the bound
        // integer into a floating-point value.
        prepare(m_insertMarker,
                "INSERT INTO markers VALUES(?1, ?2, ?3, ?3, ?4, ?5, ?5, ?6, 0, ?6, ?6)");
        // The commas around both the list and the id make instr match whole ids: ",u10," does not
        // contain ",u1,", while a bare search for "u1" would find it in "u10". The filter and
        // order are the counterpart of Fixture::tracksOf, and the order of the columns fixes the
        // column numbers read in tracksOf below.
        prepare(m_tracksOf,
                "SELECT id, playlist_id, ord, created_at, updated_at, duration, owner_id,"
                " track_name, track_file_url, is_deleted, read_allowed, duration_double,"
                " write_allowed, created_by, updated_by, source_file_path FROM tracks"
                " WHERE playlist_id = ?1 AND is_deleted = 0"
                " AND instr(',' || read_allowed || ',', ',' || ?2 || ',') > 0 ORDER BY ord");
    }
    // The statements go first: sqlite3_close refuses with SQLITE_BUSY, and leaves the connection
    // open, while a prepared statement still exists. Finalizing a null statement does nothing.
    ~Relational() {
        sqlite3_finalize(m_insertTrack);
        sqlite3_finalize(m_insertMarker);
        sqlite3_finalize(m_insertUser);
        sqlite3_finalize(m_insertSet);
        sqlite3_finalize(m_insertPlaylist);
        sqlite3_finalize(m_tracksOf);
        sqlite3_close(m_db);
    }
    // The object owns the connection and its statements; a copy would finalize and close them a
    // second time.
    Relational(const Relational&) = delete;
    Relational& operator=(const Relational&) = delete;

    sqlite3* db() const { return m_db; }

    // SQLITE_STATIC makes SQLite keep the pointers and not copy the text, so the byte arrays are
    // named locals that live until the step is done. After the call the old bindings point to
    // freed memory, which is harmless as long as each call binds all nine parameters again before
    // it steps.
    void insertTrack(const TrackRow& t) {
        const QByteArray id = t.id.toUtf8();
        const QByteArray playlist = t.playlistId.toUtf8();
        const QByteArray owner = uidOf(t.owner).toUtf8();
        const QByteArray name = t.name.toUtf8();
        const QByteArray url = QStringLiteral("https://files.example/users/%1/uploads/%2.mp3")
                                   .arg(uidOf(t.owner), t.id)
                                   .toUtf8();
        const QByteArray source = QStringLiteral("/home/me/Music/%1.mp3").arg(t.name).toUtf8();
        sqlite3_bind_text(
            m_insertTrack, 1, id.constData(), static_cast<int>(id.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_insertTrack,
                          2,
                          playlist.constData(),
                          static_cast<int>(playlist.size()),
                          SQLITE_STATIC);
        sqlite3_bind_double(m_insertTrack, 3, t.order);
        sqlite3_bind_int64(m_insertTrack, 4, t.createdAt);
        sqlite3_bind_text(
            m_insertTrack, 5, owner.constData(), static_cast<int>(owner.size()), SQLITE_STATIC);
        sqlite3_bind_text(
            m_insertTrack, 6, name.constData(), static_cast<int>(name.size()), SQLITE_STATIC);
        sqlite3_bind_text(
            m_insertTrack, 7, url.constData(), static_cast<int>(url.size()), SQLITE_STATIC);
        sqlite3_bind_text(
            m_insertTrack, 8, owner.constData(), static_cast<int>(owner.size()), SQLITE_STATIC);
        sqlite3_bind_text(
            m_insertTrack, 9, source.constData(), static_cast<int>(source.size()), SQLITE_STATIC);
        check(sqlite3_step(m_insertTrack), m_db, "insert track");
        // A statement that has been stepped must be reset before new values can be bound; without
        // this the binds of the next row would fail with SQLITE_MISUSE.
        sqlite3_reset(m_insertTrack);
    }

    // Works like insertTrack: the locals keep the bound text alive until the step, and each call
    // binds all six parameters anew. The location is in seconds.
    void
    insertMarker(const QString& id, const QString& trackId, int location, int owner, qint64 at) {
        const QByteArray i = id.toUtf8();
        const QByteArray t = trackId.toUtf8();
        const QByteArray o = uidOf(owner).toUtf8();
        // The same text as note_as_markdown in Fixture::build, so that a marker carries the same
        // note on both sides. It is static because it is the same for all 500,000 rows.
        static const QByteArray note = "A **note** about this bar.";
        sqlite3_bind_text(
            m_insertMarker, 1, i.constData(), static_cast<int>(i.size()), SQLITE_STATIC);
        sqlite3_bind_text(
            m_insertMarker, 2, t.constData(), static_cast<int>(t.size()), SQLITE_STATIC);
        sqlite3_bind_int(m_insertMarker, 3, location);
        sqlite3_bind_text(
            m_insertMarker, 4, note.constData(), static_cast<int>(note.size()), SQLITE_STATIC);
        sqlite3_bind_int64(m_insertMarker, 5, at);
        sqlite3_bind_text(
            m_insertMarker, 6, o.constData(), static_cast<int>(o.size()), SQLITE_STATIC);
        check(sqlite3_step(m_insertMarker), m_db, "insert marker");
        sqlite3_reset(m_insertMarker);
    }

    // Users, sets and playlists: the other rows of the fixture.
    void insertRow(sqlite3_stmt* stmt, std::initializer_list<QVariant> values) {
        // Holds the converted text until the step, since SQLite is given only pointers to it. The
        // vector may grow while values are being bound; that moves the QByteArray objects but not
        // their heap data, so pointers bound earlier stay valid.
        std::vector<QByteArray> keep;
        int index = 1;
        for (const QVariant& v : values) {
            // Only a qint64 is bound as an integer; a value of any other type, a plain int
            // included, takes the other branch and is bound as text. Times must therefore be
            // passed as qint64, as the callers below do.
            if (v.typeId() == QMetaType::LongLong) {
                sqlite3_bind_int64(stmt, index++, v.toLongLong());
            } else {
                keep.push_back(v.toString().toUtf8());
                sqlite3_bind_text(stmt,
                                  index++,
                                  keep.back().constData(),
                                  static_cast<int>(keep.back().size()),
                                  SQLITE_STATIC);
            }
        }
        // The values are bound by position, so the callers' lists must follow the numbering ?1, ?2
        // and so on of the statement they pass.
        check(sqlite3_step(stmt), m_db, "insert row");
        sqlite3_reset(stmt);
    }
    void insertUser(const QString& id, const QString& name, const QString& email) {
        insertRow(m_insertUser, {id, name, email});
    }
    void insertSet(const QString& id, const QString& owner, const QString& name, qint64 at) {
        insertRow(m_insertSet, {id, owner, name, at});
    }
    void insertPlaylist(const QString& id,
                        const QString& setId,
                        const QString& owner,
                        const QString& name,
                        qint64 at) {
        insertRow(m_insertPlaylist, {id, setId, owner, name, at});
    }

    // A track row as an app would hold it.
    struct Track {
        QString id, playlistId, ownerId, name, url, readAllowed, writeAllowed, createdBy, updatedBy,
            sourceFilePath;
        double order = 0, durationDouble = 0;
        qint64 createdAt = 0, updatedAt = 0, duration = 0;
        bool deleted = false;
    };

    // Reads every column into an object of its own, so that the SQL side also pays for turning
    // rows into values an app could use, and not just for stepping over them.
    std::vector<Track> tracksOf(const QString& playlistId, const QString& uid) {
        const QByteArray p = playlistId.toUtf8();
        const QByteArray u = uid.toUtf8();
        sqlite3_bind_text(m_tracksOf, 1, p.constData(), static_cast<int>(p.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_tracksOf, 2, u.constData(), static_cast<int>(u.size()), SQLITE_STATIC);
        std::vector<Track> out;
        // The pointer from sqlite3_column_text is valid only until the next step or reset, so the
        // text is copied into a QString straight away.
        auto text = [this](int c) {
            return QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(m_tracksOf, c)),
                sqlite3_column_bytes(m_tracksOf, c));
        };
        while (sqlite3_step(m_tracksOf) == SQLITE_ROW) {
            Track t;
            // The column numbers count from 0 in the order of the SELECT list prepared in the
            // constructor. Parameter numbers, by contrast, count from 1.
            t.id = text(0);
            t.playlistId = text(1);
            t.order = sqlite3_column_double(m_tracksOf, 2);
            t.createdAt = sqlite3_column_int64(m_tracksOf, 3);
            t.updatedAt = sqlite3_column_int64(m_tracksOf, 4);
            t.duration = sqlite3_column_int64(m_tracksOf, 5);
            t.ownerId = text(6);
            t.name = text(7);
            t.url = text(8);
            t.deleted = sqlite3_column_int(m_tracksOf, 9) != 0;
            t.readAllowed = text(10);
            t.durationDouble = sqlite3_column_double(m_tracksOf, 11);
            t.writeAllowed = text(12);
            t.createdBy = text(13);
            t.updatedBy = text(14);
            t.sourceFilePath = text(15);
            out.push_back(std::move(t));
        }
        // Makes the statement ready for the next call's binds.
        sqlite3_reset(m_tracksOf);
        return out;
    }

private:
    // Takes the member by reference and fills it in. The length -1 tells SQLite to read the SQL up
    // to its terminating zero.
    void prepare(sqlite3_stmt*& stmt, const char* sql) {
        check(sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr), m_db, sql);
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insertTrack = nullptr;
    sqlite3_stmt* m_insertMarker = nullptr;
    sqlite3_stmt* m_insertUser = nullptr;
    sqlite3_stmt* m_insertSet = nullptr;
    sqlite3_stmt* m_insertPlaylist = nullptr;
    sqlite3_stmt* m_tracksOf = nullptr;
};

// Builds both databases with the same rows and ids, and gives the benchmarks access to them. Its
// one piece of changing state is m_uid, the user the store sees: the build switches it from owner
// to owner, then leaves it at user 0, as whom the benchmarks read and write.
class Fixture {
public:
    Fixture() {
        const auto start = Clock::now();
        // TC_BENCH_KEEP_FIXTURE=1 keeps the two database files for inspection.
        if (qEnvironmentVariableIsSet("TC_BENCH_KEEP_FIXTURE")) {
            m_dir.setAutoRemove(false);
            std::fprintf(stdout, "Keeping the fixture in %s\n", qPrintable(m_dir.path()));
        }
        m_storePath = m_dir.filePath(q("tunecrate.db"));
        // The callback reads m_uid each time the store calls it, so assigning m_uid is enough to
        // change the user; the store needn't be opened again. It captures this, so the Fixture
        // must stay where it is in memory.
        auto store = EmbeddedDocumentStore::open(m_storePath, [this] { return m_uid; });
        if (!store) {
            std::fprintf(stderr, "%s\n", qPrintable(store.error().toString()));
            std::abort();
        }
        m_store = std::move(store).value();
        m_sql = std::make_unique<Relational>(m_dir.filePath(q("relational.db")));
        build();
        m_buildSeconds = seconds(Clock::now() - start);
        // flush leaves m_uid at the last owner it wrote for. The benchmarks query and write as
        // user 0, who owns the selected playlist, so it is set back here.
        m_uid = uidOf(0);
    }

    EmbeddedDocumentStore& store() { return *m_store; }
    Relational& sql() { return *m_sql; }
    QObject* context() { return &m_context; }
    const QString& selectedPlaylist() const { return m_selectedPlaylist; }
    // The set that holds the selected playlist (user 0's).
    const QString& selectedSet() const { return m_selectedSet; }
    const std::vector<QString>& selectedTrackIds() const { return m_selectedTrackIds; }
    const std::vector<QString>& watchedPlaylists() const { return m_watchedPlaylists; }
    const std::vector<QString>& watchedSets() const { return m_watchedSets; }
    double buildSeconds() const { return m_buildSeconds; }
    const QString& storePath() const { return m_storePath; }
    QString sqlPath() const { return m_dir.filePath(q("relational.db")); }

    // Turns the store's asynchronous commit into a blocking call by running the event loop until
    // the callback has stored the status. The callback writes to a local variable by reference, so
    // the function must not return before the callback has run.
    Status commit(WriteBatch batch) {
        std::optional<Status> status;
        m_store->commit(std::move(batch), &m_context, [&](Status s) { status = std::move(s); });
        spinUntil([&] { return status.has_value(); });
        return *status;
    }

    // For writes that the rest of the run builds on. The batch benchmark's timed writes use commit
    // instead, so that a failure is reported through its state.
    void commitOrDie(WriteBatch batch) {
        const Status status = commit(std::move(batch));
        if (!status) {
            std::fprintf(stderr, "commit: %s\n", qPrintable(status.error().toString()));
            std::abort();
        }
    }

    // Must select the same tracks in the same order as Relational::tracksOf, or the comparison is
    // void. Both return the 200 tracks of the selected playlist for user 0, and the first
    // benchmark checks that number on each side.
    static Query tracksOf(const QString& playlistId, const QString& uid) {
        return Query(CollectionReference(q("tracks")))
            .whereEqualTo(q("playlist_ref"),
                          DocumentReference(QStringLiteral("playlists/") + playlistId))
            .whereEqualTo(q("is_deleted"), false)
            .whereArrayContains(q("read_allowed"), uid)
            .orderBy(q("order"));
    }

private:
    // Writes go through the store in batches per owner, as the owner.
    void flush(std::map<int, WriteBatch>& batches) {
        // A set, its playlists, their tracks and their markers share one owner, and each parent is
        // added before its children. Splitting by owner therefore keeps a parent in the same batch
        // as its children or in an earlier one, whatever order the owners are committed in.
        for (auto& [owner, batch] : batches) {
            if (!batch.isEmpty()) {
                // Must come before the commit, since the store learns the current user through the
                // callback that reads m_uid.
                m_uid = uidOf(owner);
                commitOrDie(std::move(batch));
            }
        }
        // The batches have been moved from; clearing the map makes the next write for an owner
        // start with a new one.
        batches.clear();
    }

    // Creates each row once, with one id, and writes it to both databases as it goes. The order is
    // users, sets, playlists, then each track with its markers, so that a parent exists before
    // anything refers to it.
    void build() {
        const qint64 now = Timestamp::now().microseconds();
        std::map<int, WriteBatch> batches;
        // Counts the writes of all owners together, so the limit bounds what is held in memory,
        // not the size of one owner's batch. The fixture has 722,010 writes: 144 flushes of 5,000
        // happen in add, and the last 2,010 writes wait for the flush at the end.
        size_t pending = 0;
        auto add = [&](int owner, const DocumentReference& ref, ValueMap data) {
            batches[owner].set(ref, std::move(data));
            if (++pending == 5000) {
                flush(batches);
                pending = 0;
            }
        };
        // One transaction covers all the relational rows. Without it each insert would commit by
        // itself, which would make the build far slower. The store's commits in between go to
        // another file and don't touch it.
        exec(m_sql->db(), "BEGIN");
        for (int u = 0; u < userCount; ++u) {
            m_sql->insertUser(uidOf(u),
                              QStringLiteral("User %1").arg(u),
                              QStringLiteral("user%1@example.com").arg(u));
            add(u,
                DocumentReference(QStringLiteral("users/") + uidOf(u)),
                {{q("display_name"), QStringLiteral("User %1").arg(u)},
                 {q("email"), QStringLiteral("user%1@example.com").arg(u)},
                 {q("uid"), uidOf(u)}});
        }
        std::vector<QString> setIds;
        for (int s = 0; s < setCount; ++s) {
            const int owner = s % userCount;
            setIds.push_back(DocumentStore::generateDocumentId());
            m_sql->insertSet(setIds.back(), uidOf(owner), QStringLiteral("Set %1").arg(s), now);
            add(owner,
                DocumentReference(QStringLiteral("sets/") + setIds.back()),
                {{q("owner_ref"), DocumentReference(QStringLiteral("users/") + uidOf(owner))},
                 {q("set_name"), QStringLiteral("Set %1").arg(s)},
                 {q("order"), -10.0},
                 {q("is_deleted"), false},
                 {q("read_allowed"), ValueList{Value(uidOf(owner))}},
                 {q("write_allowed"), ValueList{Value(uidOf(owner))}},
                 {q("created_at"), Value::serverTimestamp()}});
            // Picks sets 0, 10, 20, 30 and 40, the first five of user 0. Set 0 is the one that
            // holds the selected playlist.
            if (owner == 0 && m_watchedSets.size() < 5) {
                m_watchedSets.push_back(setIds.back());
            }
        }
        // Playlist p belongs to set p / 10, so its owner is (p / 10) % 10.
        std::vector<QString> playlistIds;
        for (int p = 0; p < playlistCount; ++p) {
            const int owner = (p / 10) % userCount;
            playlistIds.push_back(DocumentStore::generateDocumentId());
            m_sql->insertPlaylist(playlistIds.back(),
                                  setIds[static_cast<size_t>(p / 10)],
                                  uidOf(owner),
                                  QStringLiteral("Playlist %1").arg(p),
                                  now);
            add(owner,
                DocumentReference(QStringLiteral("playlists/") + playlistIds.back()),
                {{q("set_ref"),
                  DocumentReference(QStringLiteral("sets/") + setIds[static_cast<size_t>(p / 10)])},
                 {q("owner_ref"), DocumentReference(QStringLiteral("users/") + uidOf(owner))},
                 {q("playlist_name"), QStringLiteral("Playlist %1").arg(p)},
                 {q("order"), -10.0},
                 {q("is_deleted"), false},
                 {q("read_allowed"), ValueList{Value(uidOf(owner))}},
                 {q("write_allowed"), ValueList{Value(uidOf(owner))}},
                 {q("created_at"), Value::serverTimestamp()}});
        }
        m_selectedPlaylist = playlistIds[0];
        m_selectedSet = setIds[0];
        // The live queries of figure 2: the selected playlist and 39 of the
        // user's small playlists (user 0 owns playlists 0-9, 100-109, ...).
        m_watchedPlaylists.push_back(playlistIds[0]);
        // Starts at 100 because user 0's other early playlists, 1 to 9, are among the big ones
        // with 1,000 tracks. It takes 100-109, 200-209, 300-309 and 400-408, which with playlist 0
        // makes 40.
        for (int p = 100; m_watchedPlaylists.size() < 40; ++p) {
            if ((p / 10) % userCount == 0) {
                m_watchedPlaylists.push_back(playlistIds[static_cast<size_t>(p)]);
            }
        }

        // Tracks: 200 in playlist 0, 1,000 in playlists 1-40, the rest spread.
        std::vector<int> perPlaylist(playlistCount, 0);
        perPlaylist[0] = selectedTracks;
        int remaining = trackCount - selectedTracks;
        for (int p = 1; p <= bigPlaylists; ++p) {
            perPlaylist[static_cast<size_t>(p)] = bigPlaylistTracks;
            remaining -= bigPlaylistTracks;
        }
        // The playlists left after the selected one and the 40 big ones: 20,000 - 1 - 40 = 19,959.
        const int small = playlistCount - 1 - bigPlaylists;
        for (int i = 0; i < small; ++i) {
            // Shares out the rest without losing a track to rounding. 159,800 tracks over 19,959
            // playlists give 8 each with 128 left over, so the first 128 small playlists get 9.
            // The total is then exactly trackCount.
            perPlaylist[static_cast<size_t>(1 + bigPlaylists + i)] =
                remaining / small + (i < remaining % small ? 1 : 0);
        }
        int markerIndex = 0;
        int trackIndex = 0;
        for (int p = 0; p < playlistCount; ++p) {
            const int owner = (p / 10) % userCount;
            // trackIndex runs on across playlists, so track names don't repeat and the even and
            // odd tracks of the whole fixture are equal in number.
            for (int t = 0; t < perPlaylist[static_cast<size_t>(p)]; ++t, ++trackIndex) {
                // The order value counts down, from 200 to 1 in the selected playlist, so rows are
                // inserted in the reverse of the order the queries ask for. A query that ignored
                // its sort would not come out right by chance.
                TrackRow row{DocumentStore::generateDocumentId(),
                             playlistIds[static_cast<size_t>(p)],
                             static_cast<double>(perPlaylist[static_cast<size_t>(p)] - t),
                             owner,
                             QStringLiteral("Track %1").arg(trackIndex),
                             now};
                // Kept in order of insertion, so the first id belongs to the track with order 200,
                // which a sorted query returns last.
                if (p == 0) {
                    m_selectedTrackIds.push_back(row.id);
                }
                m_sql->insertTrack(row);
                const DocumentReference track(QStringLiteral("tracks/") + row.id);
                add(owner, track, trackDocument(row));
                // 3 markers on even tracks, 2 on odd: 500,000 in all.
                for (int m = 0; m < (trackIndex % 2 == 0 ? 3 : 2); ++m, ++markerIndex) {
                    const QString markerId = DocumentStore::generateDocumentId();
                    m_sql->insertMarker(markerId, row.id, 10 * m, owner, now);
                    const DocumentReference ownerRef(QStringLiteral("users/") + uidOf(owner));
                    // In the store a marker lives in a collection under its track,
                    // tracks/<id>/markers/<id>, so its parent is part of its path. The relational
                    // table has the track_id column for that.
                    add(owner,
                        track.collection(q("markers")).document(markerId),
                        {{q("timeline_location_in_seconds"), 10 * m},
                         {q("timeline_location_in_seconds_as_double"), 10.0 * m},
                         {q("note_as_markdown"), "A **note** about this bar."},
                         {q("created_at"), Timestamp::fromMicroseconds(now)},
                         {q("updated_at"), Timestamp::fromMicroseconds(now)},
                         {q("owner_ref"), ownerRef},
                         {q("is_deleted"), false},
                         {q("created_by"), ownerRef},
                         {q("updated_by"), ownerRef}});
                }
            }
        }
        // Writes what is left since the last full 5,000; without it the tail of the tracks and
        // markers would be missing from the store.
        flush(batches);
        exec(m_sql->db(), "COMMIT");
        m_markerCount = markerIndex;
    }

    // Members are destroyed in reverse order of declaration. With the directory first, it is
    // removed after m_sql and m_store are gone, and m_uid and m_context, which the store is given,
    // also outlive it. Keep this order.
    QTemporaryDir m_dir;
    QString m_storePath;
    std::optional<QString> m_uid;
    QObject m_context;
    std::unique_ptr<EmbeddedDocumentStore> m_store;
    std::unique_ptr<Relational> m_sql;
    QString m_selectedPlaylist;
    QString m_selectedSet;
    std::vector<QString> m_selectedTrackIds;
    std::vector<QString> m_watchedPlaylists;
    std::vector<QString> m_watchedSets;
    double m_buildSeconds = 0;
    int m_markerCount = 0;
};

// Built on the first call and shared by all benchmarks. main calls it before running them, so the
// build doesn't fall into a measured time. What one benchmark writes stays there for those that
// run after it.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// --- 1. First result of the selected playlist's tracks -------------------------
//
// Each iteration measures the SQL query, the store's first live result and
// its one-shot query back to back (in rotating order), so that the load of
// the machine at that moment affects all three alike; the ratios use medians.

double median(std::vector<double> values) {
    // Sorts its own copy, so the caller's list keeps its order. For an even count it takes the
    // upper of the two middle values: of 6 times, the fourth smallest.
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// These and the other g_ figures below carry results from the benchmarks to the summary in main.
// Zero means that the benchmark didn't run, for example because a filter left it out, and main
// then skips its line.
double g_firstResultRatio = 0;
double g_oneShotRatio = 0;

// The time reported to the library is that of the live query; the SQL and one-shot times go into
// the counters and the ratios.
void BM_TracksOfSelectedPlaylist(benchmark::State& state) {
    Fixture& f = fixture();
    const Query query = Fixture::tracksOf(f.selectedPlaylist(), uidOf(0));
    auto sql = [&] {
        auto rows = f.sql().tracksOf(f.selectedPlaylist(), uidOf(0));
        if (rows.size() != selectedTracks) {
            state.SkipWithError("wrong row count");
        }
        // Keeps the compiler from dropping the reading of the rows because nothing else uses them.
        benchmark::DoNotOptimize(rows);
    };
    auto live = [&] {
        // Declared before the subscription, so it outlives it and the callback has a valid place
        // to write to. The timed span covers setting up the subscription, the wait for the first
        // result and the subscription's destruction.
        std::optional<Result<QuerySnapshot>> result;
        Subscription sub = f.store().watchQuery(query, f.context(), [&](Result<QuerySnapshot> r) {
            // A live query can deliver more than once; just the first result counts here.
            if (!result) {
                result.emplace(std::move(r));
            }
        });
        spinUntil([&] { return result.has_value(); });
        if (!*result || (*result)->documents.size() != selectedTracks) {
            state.SkipWithError("wrong result");
        }
    };
    auto once = [&] {
        std::optional<Result<QuerySnapshot>> result;
        f.store().runQuery(
            query, f.context(), [&](Result<QuerySnapshot> r) { result.emplace(std::move(r)); });
        spinUntil([&] { return result.has_value(); });
        if (!*result || (*result)->documents.size() != selectedTracks) {
            state.SkipWithError("wrong result");
        }
    };
    std::vector<double> sqlTimes;
    std::vector<double> liveTimes;
    std::vector<double> onceTimes;
    int round = 0;
    for (auto _ : state) {
        double times[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            // Shifts the order by one place each round: SQL, live, one-shot; then live, one-shot,
            // SQL; then one-shot, SQL, live. Over three rounds each of them runs once in each
            // position, so none keeps the advantage of following a particular other one.
            const int which = (round + k) % 3;
            const auto start = Clock::now();
            if (which == 0) {
                sql();
            } else if (which == 1) {
                live();
            } else {
                once();
            }
            // Indexed by what was measured, not by its position in the round, so the times land in
            // the right list below whatever the order was.
            times[which] = seconds(Clock::now() - start);
        }
        ++round;
        sqlTimes.push_back(times[0]);
        liveTimes.push_back(times[1]);
        onceTimes.push_back(times[2]);
        state.SetIterationTime(times[1]);
    }
    const double sqlMedian = median(sqlTimes);
    g_firstResultRatio = median(liveTimes) / sqlMedian;
    g_oneShotRatio = median(onceTimes) / sqlMedian;
    state.counters["sql_us"] = sqlMedian * 1e6;
    state.counters["live_us"] = median(liveTimes) * 1e6;
    state.counters["once_us"] = median(onceTimes) * 1e6;
    state.counters["ratio"] = g_firstResultRatio;
}

// --- 2. Commit to listener with 50 live queries open ------------------------------

double g_latencyMedianMs = 0;
double g_reRunsPerCommit = 0;

// Opens the queries, waits for all their first results, then renames one track per iteration and
// times how long its playlist's listener takes to hear of it. The counters show whether queries
// that the track doesn't concern were evaluated or called as well.
void BM_CommitToListener_50LiveQueries(benchmark::State& state) {
    Fixture& f = fixture();
    const QString uid = uidOf(0);
    std::vector<Subscription> subscriptions;
    std::vector<int> deliveries;
    deliveries.reserve(openLiveQueries);
    auto watch = [&](const Query& query) {
        // The callback keeps an index into deliveries, not a pointer to its element, so it doesn't
        // depend on the vector staying in place as later queries are added.
        const size_t slot = deliveries.size();
        deliveries.push_back(0);
        subscriptions.push_back(
            f.store().watchQuery(query, f.context(), [&deliveries, slot](Result<QuerySnapshot>) {
                ++deliveries[slot];
            }));
    };
    // 40 track lists, the user's sets, the playlists of 5 sets, the markers
    // of 4 tracks of the selected playlist: 50 live queries.
    for (const QString& playlist : f.watchedPlaylists()) {
        // The selected playlist is the first of watchedPlaylists, so its query gets slot 0, the
        // slot the timing below waits on.
        watch(Fixture::tracksOf(playlist, uid));
    }
    watch(Query(CollectionReference(q("sets")))
              .whereArrayContains(q("read_allowed"), uid)
              .whereEqualTo(q("is_deleted"), false)
              .orderBy(q("set_name")));
    for (const QString& set : f.watchedSets()) {
        watch(Query(CollectionReference(q("playlists")))
                  .whereEqualTo(q("set_ref"), DocumentReference(QStringLiteral("sets/") + set))
                  .whereEqualTo(q("is_deleted"), false)
                  .whereArrayContains(q("read_allowed"), uid)
                  .orderBy(q("playlist_name")));
    }
    // Starts at 1 because track 0 is the one that gets renamed.
    for (int i = 1; i <= 4; ++i) {
        watch(Query(CollectionReference(QStringLiteral("tracks/%1/markers")
                                            .arg(f.selectedTrackIds()[static_cast<size_t>(i)])))
                  .whereEqualTo(q("is_deleted"), false));
    }
    if (deliveries.size() != openLiveQueries) {
        state.SkipWithError("wrong number of live queries");
        return;
    }
    // Each query must have delivered its first result before the timing starts. Otherwise those
    // first evaluations would be counted among the re-runs, and slot 0 could move without a
    // commit.
    spinUntil([&] {
        return std::all_of(deliveries.begin(), deliveries.end(), [](int n) { return n > 0; });
    });

    const DocumentReference track(QStringLiteral("tracks/") + f.selectedTrackIds()[0]);
    const quint64 evaluationsBefore = f.store().liveEvaluationCount();
    std::vector<double> latencies;
    int round = 0;
    for (auto _ : state) {
        const int before = deliveries[0];
        const auto start = Clock::now();
        // The name has a new number each round, so each commit really changes the document. The
        // status callback captures nothing and may run after the iteration has moved on; the
        // timing doesn't wait for it.
        f.store().update(track,
                         {{q("track_name"), QStringLiteral("Renamed %1").arg(++round)},
                          {q("updated_at"), Value::serverTimestamp()},
                          {q("updated_by"), DocumentReference(QStringLiteral("users/") + uid)}},
                         f.context(),
                         [](Status s) {
                             if (!s) {
                                 std::fprintf(stderr, "%s\n", qPrintable(s.error().toString()));
                             }
                         });
        // Ends the measurement at the listener's call, not at the commit's own callback, so the
        // time includes re-running the query and delivering its result.
        spinUntil([&] { return deliveries[0] > before; });
        const double elapsed = seconds(Clock::now() - start);
        latencies.push_back(elapsed * 1000.0);
        state.SetIterationTime(elapsed);
    }
    std::sort(latencies.begin(), latencies.end());
    // The list is already sorted, which the 90th percentile below relies on too. With 500
    // iterations these are the elements at 250 and 450.
    g_latencyMedianMs = latencies[latencies.size() / 2];
    // Evaluations since the first results, divided by commits. If each rename re-ran just the
    // selected playlist's query this is 1; if it re-ran all the open queries it would be 50.
    g_reRunsPerCommit = static_cast<double>(f.store().liveEvaluationCount() - evaluationsBefore) /
                        static_cast<double>(latencies.size());
    int others = 0;
    for (size_t i = 1; i < deliveries.size(); ++i) {
        // Each query's first result is taken off, so the sum counts extra calls to the 49
        // listeners that the rename doesn't concern. It stays 0 if none of them was called again.
        others += deliveries[i] - 1;
    }
    state.counters["median_ms"] = g_latencyMedianMs;
    state.counters["p90_ms"] = latencies[latencies.size() * 9 / 10];
    state.counters["reruns_per_commit"] = g_reRunsPerCommit;
    state.counters["other_deliveries"] = others;
}

// --- 3. A batch of 10,000 new tracks ----------------------------------------------
//
// Each iteration writes one batch each way, in alternating order.

std::vector<TrackRow> newTracks(const QString& playlistId) {
    // Ids are generated anew on each call, so the batches of successive iterations add rows and
    // don't overwrite earlier ones. The rows belong to user 0, whom the store sees as the current
    // user.
    std::vector<TrackRow> rows;
    rows.reserve(batchWrites);
    const qint64 now = Timestamp::now().microseconds();
    for (int i = 0; i < batchWrites; ++i) {
        rows.push_back({DocumentStore::generateDocumentId(),
                        playlistId,
                        static_cast<double>(i),
                        0,
                        QStringLiteral("New track %1").arg(i),
                        now});
    }
    return rows;
}

// Commits can sit in the write-ahead log before a checkpoint copies them into the main file, so
// both are counted. QFileInfo gives 0 for a file that doesn't exist, so a missing log adds
// nothing.
qint64 fileBytes(const QString& path) {
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

double g_batchThroughputRatio = 0;

void BM_Batch10000(benchmark::State& state) {
    Fixture& f = fixture();
    const CollectionReference tracks(q("tracks"));
    const qint64 sqlBefore = fileBytes(f.sqlPath());
    const qint64 storeBefore = fileBytes(f.storePath());
    auto sql = [&] {
        // The suffix keeps the new rows out of the selected playlist, whose 200 tracks the first
        // benchmark checks. The relational schema has no foreign keys, so this playlist needs no
        // row of its own. The rows are made before the clock starts, as on the store's side.
        const auto rows = newTracks(f.selectedPlaylist() + q("-sql"));
        const auto start = Clock::now();
        exec(f.sql().db(), "BEGIN");
        for (const TrackRow& row : rows) {
            f.sql().insertTrack(row);
        }
        exec(f.sql().db(), "COMMIT");
        return seconds(Clock::now() - start);
    };
    // The store's batches go to a playlist of their own, which the access
    // rules want to exist (a track is made only in a playlist its maker may
    // write); the rules' look-up of it is part of what is measured.
    const QString storePlaylist = f.selectedPlaylist() + q("-store");
    {
        const DocumentReference owner(QStringLiteral("users/") + uidOf(0));
        WriteBatch made;
        made.set(DocumentReference(QStringLiteral("playlists/") + storePlaylist),
                 {{q("set_ref"), DocumentReference(QStringLiteral("sets/") + f.selectedSet())},
                  {q("owner_ref"), owner},
                  {q("playlist_name"), QStringLiteral("Batches")},
                  {q("order"), -10.0},
                  {q("is_deleted"), false},
                  {q("read_allowed"), ValueList{Value(uidOf(0))}},
                  {q("write_allowed"), ValueList{Value(uidOf(0))}}});
        f.commitOrDie(std::move(made));
    }
    auto store = [&] {
        const auto rows = newTracks(storePlaylist);
        const auto start = Clock::now();
        // Building the batch and its documents is inside the timed span, just as converting and
        // binding the values is on the SQL side.
        WriteBatch batch;
        for (const TrackRow& row : rows) {
            batch.set(tracks.document(row.id), trackDocument(row));
        }
        const Status status = f.commit(std::move(batch));
        // Read before the status is looked at, so that reporting an error isn't timed.
        const double elapsed = seconds(Clock::now() - start);
        if (!status) {
            state.SkipWithError(qPrintable(status.error().toString()));
        }
        return elapsed;
    };
    std::vector<double> sqlTimes;
    std::vector<double> storeTimes;
    int round = 0;
    for (auto _ : state) {
        double sqlTime = 0;
        double storeTime = 0;
        // A pause after each side lets the store's background checkpoint
        // finish (and SQLite's own file work settle) before the other side
        // is timed, so that neither is measured while the other still works.
        auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); };
        // Even rounds start with SQL, odd ones with the store, so neither side is the first in
        // every round.
        if (round++ % 2 == 0) {
            sqlTime = sql();
            settle();
            storeTime = store();
            settle();
        } else {
            storeTime = store();
            settle();
            sqlTime = sql();
            settle();
        }
        sqlTimes.push_back(sqlTime);
        storeTimes.push_back(storeTime);
        state.SetIterationTime(storeTime);
    }
    // Both sides write the same number of rows, so the ratio of throughputs is the ratio of times
    // turned over: SQL time divided by store time. If SQL took 40 ms and the store 80 ms, this
    // would be 0.5, just at the goal.
    g_batchThroughputRatio = median(sqlTimes) / median(storeTimes);
    const auto rows = static_cast<double>(state.iterations() * batchWrites);
    state.counters["sql_ms"] = median(sqlTimes) * 1e3;
    state.counters["store_ms"] = median(storeTimes) * 1e3;
    state.counters["throughput_ratio"] = g_batchThroughputRatio;
    // Growth of the files over all iterations, indexes and write-ahead log included, divided by
    // the rows written: 6 batches of 10,000 make 60,000.
    state.counters["sql_bytes_per_row"] =
        static_cast<double>(fileBytes(f.sqlPath()) - sqlBefore) / rows;
    state.counters["store_bytes_per_row"] =
        static_cast<double>(fileBytes(f.storePath()) - storeBefore) / rows;
}

double megabytes(const QString& path) {
    return static_cast<double>(QFileInfo(path).size() + QFileInfo(path + q("-wal")).size()) /
           (1024.0 * 1024.0);
}

} // namespace
} // namespace tc

// With UseManualTime the library takes its times from SetIterationTime, so each loop must call it
// once per iteration. The count of 1,500 is a multiple of 3, which gives each side of the rotation
// every position equally often.
BENCHMARK(tc::BM_TracksOfSelectedPlaylist)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1500);
BENCHMARK(tc::BM_CommitToListener_50LiveQueries)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(500);
// An even count lets each side go first in half of the iterations, here three each.
BENCHMARK(tc::BM_Batch10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

int main(int argc, char** argv) {
    // Must exist before the fixture, whose commits wait on Qt's event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Comes before the fixture, so that a mistyped option ends the program at once and not after
    // the long build.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    using namespace tc;
    std::fprintf(stdout, "Building the fixture...\n");
    // Without the flush the message could stay in the buffer until the build is over when the
    // output goes to a pipe or a file.
    std::fflush(stdout);
    Fixture& f = fixture();
    std::fprintf(stdout,
                 "Fixture built in %.1f s (store and relational tables together)\n",
                 f.buildSeconds());
    benchmark::RunSpecifiedBenchmarks();

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\nRatios (both sides measured back to back in this run; medians):\n");
    if (g_firstResultRatio > 0) {
        std::printf("  1. first live result, 200 tracks: %.2fx the SQL query (goal <= 1.5x); "
                    "one-shot query %.2fx\n",
                    g_firstResultRatio,
                    g_oneShotRatio);
    }
    if (g_latencyMedianMs > 0) {
        std::printf("  2. commit to listener, 50 live queries: median %.3f ms (goal <= 2 ms), "
                    "%.2f live queries re-run per commit (goal 1)\n",
                    g_latencyMedianMs,
                    g_reRunsPerCommit);
    }
    if (g_batchThroughputRatio > 0) {
        std::printf("  3. 10,000-write batch: %.2fx the throughput of raw SQL inserts "
                    "(goal >= 0.5x)\n",
                    g_batchThroughputRatio);
    }
    std::printf("Database size: store %.1f MiB, relational %.1f MiB\n",
                megabytes(f.storePath()),
                megabytes(f.sqlPath()));
    // On Linux ru_maxrss is in KiB, so one division by 1,024 gives MiB. It is the peak over the
    // life of the process, so it can't tell the benchmarks apart from the build.
    std::printf("Peak memory (resident, including the fixture and both databases' page caches "
                "and mapped pages): %.1f MiB\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    // Of what is resident now: memory of its own, and pages of the mapped files.
    QFile status(QStringLiteral("/proc/self/status"));
    // This file is specific to Linux; where it can't be opened the lines are simply left out.
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("RssAnon:") || line.startsWith("RssFile:")) {
                std::printf("  now %s\n", line.simplified().constData());
            }
        }
    }
    benchmark::Shutdown();
    // The goals are printed beside the figures but don't affect the exit code, so a missed goal
    // doesn't fail the run.
    return 0;
}
