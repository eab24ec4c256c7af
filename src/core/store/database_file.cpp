/*
 * Examines a database file before the store opens it, and keeps the file and its companions
 * private to their owner. check opens the file read-only and returns either Done or an error that
 * tells the user what is wrong and what to do about it; it changes nothing in the database.
 * createPrivate makes a missing file with the right mode from the start, while tighten corrects
 * the mode of files that already exist.
 */
#include "core/store/database_file.h"

#include "core/store/store_layout.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tc::database_file {

namespace {

// Mode 0600: the owner may read and write, and nobody else has access.
constexpr mode_t ownerOnly = S_IRUSR | S_IWUSR;

// Names starting with sqlite_ are reserved for SQLite's own objects, such as automatic indexes,
// and so say nothing about which program made the file.
bool isAppObject(const QString& name) {
    for (const char* prefix : {"docstore_", "auth_", "search_", "sqlite_"}) {
        if (name.startsWith(QLatin1String(prefix))) {
            return true;
        }
    }
    return false;
}

// The text in first must come without a final period: "Move it aside" with "choose another file"
// gives "Move it aside, or choose another file."
QString withOrElse(const QString& first, const QString& orElse) {
    return orElse.isEmpty() ? first + QLatin1Char('.')
                            : first + QStringLiteral(", or ") + orElse + QLatin1Char('.');
}

// Runs a query on a read-only connection; false with the connection's error
// when it fails.
bool rows(sqlite3* db, const char* sql, QStringList* out) {
    // Collects only the first column. On failure out may already hold some rows, and the caller
    // must read the error from db before using the connection for anything else.
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        out->append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE;
}

// Whether the file's header says WAL journal mode while no WAL file (or an
// empty one) is beside it.
bool walWithoutLog(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray header = file.read(20);
    // Bytes 18 and 19 of an SQLite header are the write and read format versions, and 2 stands for
    // WAL. A shorter file fails the size test before these bytes are touched.
    const bool wal = header.size() == 20 && header.startsWith("SQLite format 3") &&
                     header.at(18) == 2 && header.at(19) == 2;
    // QFileInfo gives size 0 for a missing file too, so one test covers both cases.
    return wal && QFileInfo(path + QStringLiteral("-wal")).size() == 0;
}

Status checkOpen(sqlite3* db, const QString& path, const QString& orElse) {
    const auto failure = [&]() -> Status {
        // Extended codes keep the primary code in the low byte: SQLITE_CORRUPT_INDEX is 779, and
        // 779 & 0xFF is 11, SQLITE_CORRUPT. Without the mask such variants would be reported as
        // unreadable instead of damaged.
        const int primary = sqlite3_extended_errcode(db) & 0xFF;
        const QString why = QString::fromUtf8(sqlite3_errmsg(db));
        if (primary == SQLITE_NOTADB) {
            return Error{ErrorCode::DataLoss,
                         withOrElse(QStringLiteral("%1 is not a Tunecrate database (%2). Move it "
                                                   "aside to start with a new one")
                                        .arg(path, why),
                                    orElse)};
        }
        if (primary == SQLITE_CORRUPT) {
            return Error{ErrorCode::DataLoss,
                         withOrElse(QStringLiteral("%1 is damaged (%2). Move it aside to start "
                                                   "with a new one")
                                        .arg(path, why),
                                    orElse)};
        }
        return Error{ErrorCode::Unavailable,
                     withOrElse(QStringLiteral("%1 cannot be read (%2). Check that it is yours "
                                               "and readable")
                                    .arg(path, why),
                                orElse)};
    };
    QStringList names;
    // SQLite reads the file's content only when a query needs it, so a file that is no database
    // shows itself here and not at the opening.
    if (!rows(db, "SELECT name FROM sqlite_master", &names)) {
        return failure();
    }
    QStringList foreign;
    for (const QString& name : names) {
        // One unknown name is enough to refuse the file, even when the app's own tables are
        // present.
        if (!isAppObject(name)) {
            foreign << name;
        }
    }
    if (!foreign.isEmpty()) {
        // Keeps the message short: five foreign names become the first three and "...".
        if (foreign.size() > 3) {
            foreign = foreign.mid(0, 3) << QStringLiteral("...");
        }
        return Error{ErrorCode::FailedPrecondition,
                     withOrElse(QStringLiteral("%1 is not a Tunecrate database (it holds another "
                                               "program's data: %2). Move it aside to start with "
                                               "a new one")
                                    .arg(path, foreign.join(QStringLiteral(", "))),
                                orElse)};
    }
    // A file without this table passes, since it may hold only the app's other tables.
    if (names.contains(QStringLiteral("docstore_meta"))) {
        QStringList version;
        if (!rows(db, "SELECT value FROM docstore_meta WHERE key = 'schema_version'", &version)) {
            return failure();
        }
        bool ok = false;
        // Without a version row value(0) is an empty string, ok becomes false and the file passes.
        // So does an equal or older version; only a higher one is refused.
        const int stored = version.value(0).toInt(&ok);
        if (ok && stored > storeengine::layout::schemaVersion) {
            return Error{ErrorCode::FailedPrecondition,
                         withOrElse(QStringLiteral("%1 was written by a newer version of "
                                                   "Tunecrate (document schema %2; this version "
                                                   "reads up to %3). Update the app to open it")
                                        .arg(path)
                                        .arg(stored)
                                        .arg(storeengine::layout::schemaVersion),
                                    orElse)};
        }
    }
    return Done{};
}

} // namespace

Status check(const QString& path, const QString& orElse) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return Done{};
    }
    if (!info.isFile()) {
        return Error{
            ErrorCode::Unavailable,
            withOrElse(QStringLiteral("%1 is not a file. Move it aside").arg(path), orElse)};
    }
    // SQLite takes an empty file for a new database, and createPrivate leaves just such a file.
    if (info.size() == 0) {
        return Done{};
    }
    // Read-only. A WAL database without a WAL file to read is opened as
    // immutable, so that not even the shared-memory file is created.
    QByteArray uri = "file:" + QUrl::toPercentEncoding(path, "/") + "?mode=ro";
    if (walWithoutLog(path)) {
        uri += "&immutable=1";
    }
    sqlite3* db = nullptr;
    // SQLITE_OPEN_URI makes SQLite parse the name as a URI. The percent-encoding above keeps a ?
    // or # in a file name from ending the path early.
    const int rc =
        sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    Status status = Done{};
    if (rc != SQLITE_OK) {
        // The text comes from rc because db can be null when opening fails.
        status = Error{ErrorCode::Unavailable,
                       withOrElse(QStringLiteral("%1 cannot be opened (%2)")
                                      .arg(path, QString::fromUtf8(sqlite3_errstr(rc))),
                                  orElse)};
    } else {
        sqlite3_extended_result_codes(db, 1);
        // Waits up to 5 seconds for a lock held by another process before a query fails as busy.
        sqlite3_busy_timeout(db, 5000);
        status = checkOpen(db, path, orElse);
    }
    // Needed after a failed opening too, since SQLite may still have allocated a handle; a null db
    // is ignored.
    sqlite3_close_v2(db);
    return status;
}

Status createPrivate(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the test for an existing file and the creation one step, so of two processes
    // only one creates it. The mode is given here so that the file is at no moment open to others.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly);
    if (fd < 0) {
        // An existing file counts as success and keeps its content and mode; tighten is what
        // changes the mode.
        if (errno == EEXIST) {
            return Done{};
        }
        return Error{ErrorCode::Unavailable,
                     QStringLiteral("Cannot create the database file %1: %2.")
                         .arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
    }
    // The umask may have taken bits away, never added any; set them exactly.
    const int changed = ::fchmod(fd, ownerOnly);
    ::close(fd);
    if (changed != 0) {
        return Error{ErrorCode::Unavailable,
                     QStringLiteral("Cannot make the database file %1 private: %2.")
                         .arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
    }
    return Done{};
}

Status tighten(const QString& path) {
    // The companion files carry database content or state as well, so they need the same mode. The
    // empty suffix stands for the database itself.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString file = path + QLatin1String(suffix);
        const QByteArray name = QFile::encodeName(file);
        struct stat status {};
        // lstat looks at the name itself, so a symbolic link is skipped and not followed.
        if (::lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue; // missing (or not a file: opening will say so)
        }
        // The mask drops the file type but keeps the special bits: a mode of 0100644 becomes 0644,
        // differs from 0600 and is changed.
        if ((status.st_mode & 07777) == ownerOnly) {
            continue;
        }
        if (::chmod(name.constData(), ownerOnly) != 0) {
            return Error{ErrorCode::Unavailable,
                         QStringLiteral("Cannot make the database file %1 private: %2.")
                             .arg(file, QString::fromLocal8Bit(std::strerror(errno)))};
        }
    }
    return Done{};
}

} // namespace tc::database_file
