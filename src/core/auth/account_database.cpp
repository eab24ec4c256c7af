#include "core/auth/account_database.h"

#include "core/store/database_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>
#include <utility>

namespace tc {

namespace {

// How long a statement waits for a lock held by another connection before it fails as busy.
constexpr int busyTimeoutMs = 5000;

// Reads the message from the connection, so call it right after the failing step: a later SQLite
// call on the same connection can replace it.
Error sqliteError(sqlite3* db, const QString& what) {
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    return {
        ErrorCode::Internal,
        QStringLiteral("The account database %1 could not %2: %3")
            .arg(QString::fromUtf8(file ? file : ""), what, QString::fromUtf8(sqlite3_errmsg(db)))};
}

// One prepared statement; finalized when it goes out of scope.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        // A failed prepare leaves m_stmt null and m_ok false. The binds may still be chained, and
        // step() then reports the failure, so callers check one result.
        m_ok = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) == SQLITE_OK;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepared() const { return m_ok; }

    // Binds parameters from 1 on, in order.
    Statement& bind(const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when
        // this method returns. The index goes up before use, since SQLite numbers parameters from
        // 1.
        bindResult(sqlite3_bind_text(
            m_stmt, ++m_index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(const std::optional<QString>& text) {
        if (!text) {
            // A missing value still uses up its parameter position; otherwise the values bound
            // after it would shift by one.
            bindResult(sqlite3_bind_null(m_stmt, ++m_index));
            return *this;
        }
        return bind(*text);
    }
    Statement& bind(qint64 number) {
        bindResult(sqlite3_bind_int64(m_stmt, ++m_index, number));
        return *this;
    }
    Statement& bindBlob(const QByteArray& blob) {
        bindResult(sqlite3_bind_blob(
            m_stmt, ++m_index, blob.constData(), static_cast<int>(blob.size()), SQLITE_TRANSIENT));
        return *this;
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return m_ok ? sqlite3_step(m_stmt) : SQLITE_ERROR; }

    QString text(int column) const {
        // The text is fetched before its length: sqlite3_column_text may convert the value, and
        // sqlite3_column_bytes then counts the UTF-8 bytes of the result.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
    }
    // Keeps SQL NULL apart from an empty string; text() would turn both into an empty string.
    std::optional<QString> optionalText(int column) const {
        if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
            return std::nullopt;
        return text(column);
    }
    QByteArray bytes(int column) const {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
    }
    qint64 number(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    // One failed bind keeps m_ok false for good, so a later successful bind cannot let the
    // statement run with a parameter missing.
    void bindResult(int rc) { m_ok = m_ok && rc == SQLITE_OK; }

    sqlite3_stmt* m_stmt = nullptr;
    int m_index = 0;
    bool m_ok = false;
};

Status exec(sqlite3* db, const char* sql, const QString& what) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqliteError(db, what);
    return Done{};
}

// For statements that yield no rows. A DELETE that matches nothing also ends in SQLITE_DONE and so
// counts as success.
Status runDone(sqlite3* db, Statement& statement, const QString& what) {
    if (statement.step() != SQLITE_DONE)
        return sqliteError(db, what);
    return Done{};
}

// Runs work in one write transaction: all of it is stored, or none.
template <typename Work> Status inTransaction(sqlite3* db, const QString& what, Work work) {
    // IMMEDIATE takes the write lock at the start, so what work reads cannot be changed by another
    // connection before it writes.
    if (auto s = exec(db, "BEGIN IMMEDIATE", what); !s)
        return s;
    Status status = work();
    if (!status) {
        // The result of the rollback is ignored so that the caller gets the error from work, which
        // names the real cause.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return status;
    }
    return exec(db, "COMMIT", what);
}

// A password account: its provider data is the one "password" provider, whose
// uid is the e-mail address.
AuthUser userFromRow(const Statement& row) {
    // Relies on the column order uid, email, display_name, photo_url, phone_number. Both queries
    // that use it select these first; extra columns, such as the password hash at index 5, must
    // come after them.
    AuthUser user;
    user.uid = row.text(0);
    user.email = row.text(1);
    user.displayName = row.optionalText(2);
    user.photoUrl = row.optionalText(3);
    user.phoneNumber = row.optionalText(4);
    user.providerData.push_back({QStringLiteral("password"), *user.email, user.email, {}, {}, {}});
    return user;
}

// Packs the times into one text column: 1000 and 2000 become "1000,2000", and no times become an
// empty string. splitTimes reverses it.
QString joinTimes(const std::vector<qint64>& times) {
    QStringList parts;
    for (const qint64 t : times)
        parts << QString::number(t);
    return parts.join(QLatin1Char(','));
}

std::vector<qint64> splitTimes(const QString& text) {
    std::vector<qint64> times;
    // Skipping empty parts makes an empty string give an empty list. A part that is not a number
    // is dropped and the rest are kept.
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 t = part.toLongLong(&ok);
        if (ok)
            times.push_back(t);
    }
    return times;
}

} // namespace

Result<std::unique_ptr<AccountDatabase>> AccountDatabase::open(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The file must exist before SQLite opens it: the flags below leave out SQLITE_OPEN_CREATE, so
    // SQLite does not create a missing file itself.
    if (auto s = database_file::createPrivate(path); !s)
        return s.error();
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(
        file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // The handle gets its owner before rc is checked. SQLite usually hands out a handle even when
    // opening fails; it carries the error message and has to be closed, which the destructor does
    // on every early return.
    std::unique_ptr<AccountDatabase> database(new AccountDatabase(db, path));
    if (rc != SQLITE_OK)
        return database->failure(QStringLiteral("be opened"), ErrorCode::Unavailable);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    // Read before writing anything: a newer schema stops here, the file
    // untouched (its journal mode included).
    if (auto s = database->checkVersion(); !s)
        return s.error();
    if (auto s = database_file::tighten(path); !s)
        return s.error();
    if (auto s = exec(
            db, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;", QStringLiteral("be set up"));
        !s)
        return database->failure(QStringLiteral("be set up"), ErrorCode::Unavailable);
    if (auto s = database->migrate(); !s)
        return s.error();
    return database;
}

// Takes the caller's code unless SQLite says the file is damaged or not a database; then the code
// becomes DataLoss.
Error AccountDatabase::failure(const QString& what, ErrorCode code) const {
    // The low byte of an extended code is the primary one: 267 & 0xFF is 11, SQLITE_CORRUPT, so
    // the finer variants match as well.
    const int primary = sqlite3_extended_errcode(m_db) & 0xFF;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
        code = ErrorCode::DataLoss;
    return {code,
            QStringLiteral("The account database %1 could not %2: %3")
                .arg(m_path, what, QString::fromUtf8(sqlite3_errmsg(m_db)))};
}

Status AccountDatabase::checkVersion() {
    // Looks in sqlite_master first, because a query on auth_meta could not even be prepared in a
    // new, empty file.
    Statement table(m_db,
                    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'auth_meta'");
    const int rc = table.step();
    if (rc == SQLITE_DONE)
        return Done{}; // no account tables yet
    if (rc != SQLITE_ROW)
        return failure(QStringLiteral("be read"), ErrorCode::Unavailable);
    auto found = storedSchemaVersion();
    if (!found)
        return found.error();
    // An equal or lower version passes here; migrate() then deals with it.
    if (found.value() > schemaVersion) {
        return Error{ErrorCode::FailedPrecondition,
                     QStringLiteral("The account database %1 was written by a newer version of "
                                    "the app (schema %2; this version reads schema %3).")
                         .arg(m_path)
                         .arg(found.value())
                         .arg(schemaVersion)};
    }
    return Done{};
}

AccountDatabase::~AccountDatabase() {
    sqlite3_close_v2(m_db);
}

Status AccountDatabase::migrate() {
    const QString what = QStringLiteral("be set up");
    // Table creation and the version row share one transaction, so a failure part way leaves no
    // half-built schema. The statements can be repeated: existing tables and an existing version
    // row are kept.
    return inTransaction(m_db, what, [&]() -> Status {
        if (auto s = exec(m_db,
                          "CREATE TABLE IF NOT EXISTS auth_meta("
                          " key TEXT PRIMARY KEY, value TEXT NOT NULL)",
                          what);
            !s)
            return s;

        // The version is read again under the write lock, since another process may have upgraded
        // the file after checkVersion() ran.
        if (auto found = storedSchemaVersion(); !found) {
            return found.error();
        } else if (found.value() > schemaVersion) {
            return Error{ErrorCode::FailedPrecondition,
                         QStringLiteral("The account database %1 was written by a newer version "
                                        "of the app (schema %2; this version reads schema %3).")
                             .arg(m_path)
                             .arg(found.value())
                             .arg(schemaVersion)};
        }

        // Stops the build when schemaVersion is raised, until upgrade steps are added here. The
        // version text in the INSERT below has to change along with it.
        static_assert(schemaVersion == 1, "migrate older schemas to the new one here");
        return exec(m_db,
                    "CREATE TABLE IF NOT EXISTS auth_users("
                    " uid TEXT PRIMARY KEY,"
                    " email TEXT NOT NULL,"
                    " email_key TEXT NOT NULL UNIQUE,"
                    " password_hash TEXT NOT NULL,"
                    " display_name TEXT, photo_url TEXT, phone_number TEXT,"
                    " created_at INTEGER NOT NULL);"
                    "CREATE TABLE IF NOT EXISTS auth_sessions("
                    " token_hash BLOB PRIMARY KEY,"
                    " uid TEXT NOT NULL REFERENCES auth_users(uid) ON DELETE CASCADE,"
                    " created_at INTEGER NOT NULL);"
                    "CREATE TABLE IF NOT EXISTS auth_sign_in_throttle("
                    " email_key TEXT PRIMARY KEY,"
                    " failure_times TEXT NOT NULL,"
                    " last_failure_at INTEGER NOT NULL,"
                    " lockouts INTEGER NOT NULL,"
                    " locked_until INTEGER NOT NULL);"
                    "INSERT OR IGNORE INTO auth_meta(key, value) VALUES ('schema_version', '1');",
                    what);
    });
}

// A table without a version row gives 0, which is below schemaVersion and so lets the set-up go
// on. This is the case right after migrate() has created auth_meta.
Result<qint64> AccountDatabase::storedSchemaVersion() {
    Statement read(m_db, "SELECT value FROM auth_meta WHERE key = 'schema_version'");
    const int rc = read.step();
    if (rc == SQLITE_ROW)
        return read.text(0).toLongLong();
    if (rc == SQLITE_DONE)
        return qint64{0};
    return sqliteError(m_db, QStringLiteral("be set up"));
}

// Matches on email_key, not on the email column, so the caller must pass the key in the same form
// that insertAccount stored.
Result<std::optional<StoredAccount>> AccountDatabase::findAccountByEmail(const QString& emailKey) {
    Statement st(m_db,
                 "SELECT uid, email, display_name, photo_url, phone_number, password_hash"
                 " FROM auth_users WHERE email_key = ?");
    st.bind(emailKey);
    const int rc = st.step();
    if (rc == SQLITE_DONE)
        return std::optional<StoredAccount>{};
    if (rc != SQLITE_ROW)
        return sqliteError(m_db, QStringLiteral("be read"));
    return std::optional<StoredAccount>{StoredAccount{userFromRow(st), st.text(5).toUtf8()}};
}

Status AccountDatabase::insertAccount(const StoredAccount& account,
                                      const QString& emailKey,
                                      qint64 createdAt) {
    Statement st(m_db,
                 "INSERT INTO auth_users(uid, email, email_key, password_hash, display_name,"
                 " photo_url, phone_number, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    const AuthUser& user = account.user;
    // The bind order must follow the column list above. A missing e-mail is stored as an empty
    // string, because the column does not allow NULL.
    st.bind(user.uid)
        .bind(user.email.value_or(QString()))
        .bind(emailKey)
        .bind(QString::fromUtf8(account.passwordHash))
        .bind(user.displayName)
        .bind(user.photoUrl)
        .bind(user.phoneNumber)
        .bind(createdAt);
    const int rc = st.step();
    if (rc == SQLITE_DONE)
        return Done{};
    // The extended code tells the constraints apart. email_key is the column declared UNIQUE, so
    // this means the address is taken; a repeated uid breaks the primary key, has another code and
    // falls through to the general error.
    if (sqlite3_extended_errcode(m_db) == SQLITE_CONSTRAINT_UNIQUE)
        return Error{ErrorCode::AlreadyExists, QStringLiteral("The address has an account.")};
    return sqliteError(m_db, QStringLiteral("be written"));
}

// The join returns the user as stored now, so a changed display name shows up in existing
// sessions. An unknown token hash gives an empty optional, not an error.
Result<std::optional<AuthUser>> AccountDatabase::findSessionUser(const QByteArray& tokenHash) {
    Statement st(m_db,
                 "SELECT u.uid, u.email, u.display_name, u.photo_url, u.phone_number"
                 " FROM auth_sessions s JOIN auth_users u ON u.uid = s.uid"
                 " WHERE s.token_hash = ?");
    st.bindBlob(tokenHash);
    const int rc = st.step();
    if (rc == SQLITE_DONE)
        return std::optional<AuthUser>{};
    if (rc != SQLITE_ROW)
        return sqliteError(m_db, QStringLiteral("be read"));
    return std::optional<AuthUser>{userFromRow(st)};
}

Status
AccountDatabase::insertSession(const QByteArray& tokenHash, const QString& uid, qint64 createdAt) {
    // With foreign keys on, a uid that has no row in auth_users makes this insert fail.
    Statement st(m_db, "INSERT INTO auth_sessions(token_hash, uid, created_at) VALUES (?, ?, ?)");
    st.bindBlob(tokenHash).bind(uid).bind(createdAt);
    return runDone(m_db, st, QStringLiteral("be written"));
}

// Ending a session that no longer exists succeeds, so a repeated call does no harm.
Status AccountDatabase::deleteSession(const QByteArray& tokenHash) {
    Statement st(m_db, "DELETE FROM auth_sessions WHERE token_hash = ?");
    st.bindBlob(tokenHash);
    return runDone(m_db, st, QStringLiteral("be written"));
}

Result<SignInThrottleState> AccountDatabase::throttleState(const QString& emailKey) {
    Statement st(m_db,
                 "SELECT failure_times, lockouts, locked_until FROM auth_sign_in_throttle"
                 " WHERE email_key = ?");
    st.bind(emailKey);
    const int rc = st.step();
    // An address without a record gets the default state, so callers need no separate case for it.
    if (rc == SQLITE_DONE)
        return SignInThrottleState{};
    if (rc != SQLITE_ROW)
        return sqliteError(m_db, QStringLiteral("be read"));
    return SignInThrottleState{
        splitTimes(st.text(0)), static_cast<int>(st.number(1)), st.number(2)};
}

Status AccountDatabase::saveThrottleState(const QString& emailKey,
                                          const SignInThrottleState& state,
                                          qint64 now) {
    const QString what = QStringLiteral("be written");
    return inTransaction(m_db, what, [&]() -> Status {
        // Old records of all addresses are cleared on each save, which keeps the table from
        // growing without end. Both conditions must hold: with a window of 1000 and now at 5000
        // the limit is 4000, so a row with its last failure at 3900 but locked until 4500 stays.
        Statement prune(m_db,
                        "DELETE FROM auth_sign_in_throttle"
                        " WHERE last_failure_at <= ?1 AND locked_until <= ?1");
        // ?1 appears twice in the statement but is one parameter, so a single bind fills both
        // places.
        prune.bind(now - SignInThrottle::windowMs);
        if (auto s = runDone(m_db, prune, what); !s)
            return s;
        // Replaces the whole row for the address, so state must hold the full list of failures,
        // not just the new one.
        Statement st(m_db,
                     "INSERT OR REPLACE INTO auth_sign_in_throttle(email_key, failure_times,"
                     " last_failure_at, lockouts, locked_until) VALUES (?, ?, ?, ?, ?)");
        // The last list entry becomes last_failure_at, so failureTimes must run from oldest to
        // newest or the pruning would use the wrong time. An empty list stores 0, and locked_until
        // alone then decides how long the row stays.
        st.bind(emailKey)
            .bind(joinTimes(state.failureTimes))
            .bind(state.failureTimes.empty() ? qint64{0} : state.failureTimes.back())
            .bind(qint64{state.lockouts})
            .bind(state.lockedUntil);
        return runDone(m_db, st, what);
    });
}

// Removes the failures, the lockout count and any lock together, so throttleState() answers the
// default state afterwards. An address without a record is a success too.
Status AccountDatabase::clearThrottleState(const QString& emailKey) {
    Statement st(m_db, "DELETE FROM auth_sign_in_throttle WHERE email_key = ?");
    st.bind(emailKey);
    return runDone(m_db, st, QStringLiteral("be written"));
}

} // namespace tc
