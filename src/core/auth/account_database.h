#pragma once

#include "core/auth/auth_user.h"
#include "core/auth/sign_in_throttle.h"
#include "core/values/error.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

struct sqlite3;

namespace tc {

// An account as stored: the user and the Argon2id hash of the password.
struct StoredAccount {
    AuthUser user;
    QByteArray passwordHash;
};

// The accounts, sessions and sign-in throttles of the embedded identity
// service, in an SQLite database (WAL journal). The database file may be
// shared with other parts of the app: every table of this class is named
// "auth_..." and created if missing, and "auth_meta" holds the schema version.
//
// Never stored: a password (only its hash) or a session token (only its
// BLAKE2b hash). Times are milliseconds since the Unix epoch.
//
// One object is used by one thread at a time. Failures are tc::Errors whose
// message names what went wrong; an address that already has an account
// fails insertAccount with ErrorCode::AlreadyExists.
class AccountDatabase {
public:
    // The schema version this code reads and writes.
    static constexpr int schemaVersion = 1;

    // Opens or creates the database at path (and its folder); a new file is
    // readable and writable by its owner alone, and an existing one and its
    // journal files are made so. Fails with FailedPrecondition, before
    // writing anything, when the file holds a newer schema than this code
    // knows, and with DataLoss when it is not a database; every message
    // names the file. (The app checks the shared file as a whole first:
    // database_file.h.)
    static Result<std::unique_ptr<AccountDatabase>> open(const QString& path);
    ~AccountDatabase();
    AccountDatabase(const AccountDatabase&) = delete;
    AccountDatabase& operator=(const AccountDatabase&) = delete;

    // emailKey is the normalised address (see EmailAddress::normalised).
    Result<std::optional<StoredAccount>> findAccountByEmail(const QString& emailKey);
    Status insertAccount(const StoredAccount& account, const QString& emailKey, qint64 createdAt);

    // The user of the session whose token hashes to tokenHash, or none.
    Result<std::optional<AuthUser>> findSessionUser(const QByteArray& tokenHash);
    Status insertSession(const QByteArray& tokenHash, const QString& uid, qint64 createdAt);
    Status deleteSession(const QByteArray& tokenHash);

    // The throttle of an address; an empty state when it has none.
    Result<SignInThrottleState> throttleState(const QString& emailKey);
    // Stores the throttle of an address, and forgets those expired at now.
    Status saveThrottleState(const QString& emailKey, const SignInThrottleState& state, qint64 now);
    Status clearThrottleState(const QString& emailKey);

private:
    AccountDatabase(sqlite3* db, QString path) : m_db(db), m_path(std::move(path)) {}
    // The connection's last failure to do `what`, naming the file; data-loss
    // for a file that is damaged or not a database.
    Error failure(const QString& what, ErrorCode code) const;
    // Refuses a newer schema; writes nothing.
    Status checkVersion();
    Status migrate();
    // The version in auth_meta; 0 before the schema is created.
    Result<qint64> storedSchemaVersion();

    sqlite3* m_db;
    QString m_path;
};

} // namespace tc
