/*
 * Opens the store's file, brings its contents into working order and takes everything down again.
 * open() settles the file and the handle, then initialise() checks, repairs and loads inside one
 * transaction, so a failure leaves no half-built tables. The checkpoint thread starts only after
 * that. The field and collection numbers cached in memory have to follow the transaction:
 * committed() after a successful COMMIT, rolledBack() after a rollback.
 */
#include "core/store/store_engine.h"

#include "core/store/database_file.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <sqlite3.h>

namespace tc {

Q_LOGGING_CATEGORY(lcDocumentStore, "tunecrate.store")

using namespace storeengine;

// Takes over the handle. Members are initialised in the order the header declares them, so
// m_connection has to stay ahead of the four pieces built from it.
StoreEngine::StoreEngine(const QString& path, sqlite3* db)
    : m_db(db),
      m_connection(db, path),
      m_fields(m_connection),
      m_collections(m_connection),
      m_entries(m_connection),
      m_changes(m_connection) {}

// Also runs when initialise() fails, so detach() can reach an observer whose attach() was never
// called.
StoreEngine::~StoreEngine() {
    for (const auto& observer : m_observers) {
        observer->detach(m_db);
    }
    // The hook was installed with a plain pointer to the checkpointer, so it goes first.
    WalCheckpointer::removeHook(m_db);
    m_checkpointer.reset(); // before closing: the last connection to close checkpoints
    // With statements still unfinalised, sqlite3_close_v2 would keep the connection alive instead
    // of closing it.
    m_connection.release();
    sqlite3_close_v2(m_db);
}

Result<std::unique_ptr<StoreEngine>>
StoreEngine::open(const QString& path, std::vector<std::shared_ptr<CommitObserver>> observers) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        return layout::openError(ErrorCode::Unavailable, path, QStringLiteral("it is not a file."));
    }
    const bool create = !info.exists();
    if (create && !QDir().mkpath(info.absolutePath())) {
        return layout::openError(
            ErrorCode::Unavailable, path, QStringLiteral("its folder cannot be created."));
    }
    if (create) {
        if (Status s = database_file::createPrivate(path); !s) {
            return s.error();
        }
    }
    sqlite3* db = nullptr;
    // SQLITE_OPEN_CREATE is left out: the file has to come from createPrivate above, and one that
    // vanishes in between is an error. NOMUTEX means that only one thread at a time may use the
    // connection.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still returns a handle, which holds the message and has to be
        // closed. It is null when SQLite had no memory for one; closing null does nothing.
        const QString why =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return layout::openError(ErrorCode::Unavailable, path, why + QLatin1Char('.'));
    }
    // From here on the engine owns the handle, and every early return closes it through the
    // destructor.
    std::unique_ptr<StoreEngine> engine(new StoreEngine(path, db));
    engine->m_observers = std::move(observers);
    sqlite3_extended_result_codes(db, 1);
    // Waits up to five seconds for another connection's lock; set before initialise(), which needs
    // the write lock.
    sqlite3_busy_timeout(db, 5000);
    if (Status status = engine->initialise(); !status) {
        return status.error();
    }
    engine->m_checkpointer = WalCheckpointer::start(path);
    WalCheckpointer::installHook(db, engine->m_checkpointer.get());
    return engine;
}

Status StoreEngine::initialise() {
    // Read before writing anything: a file that is not a database, is
    // damaged, or comes from a newer version stops here untouched.
    if (Result<layout::Inspection> found = layout::checkBeforeWriting(m_db, path()); !found) {
        return found.error();
    }
    // Now the file is known to be ours to write. It and its journal files
    // are the user's alone (the journal files SQLite makes later take the
    // file's mode).
    if (Status s = database_file::tighten(path()); !s) {
        return s;
    }
    if (Status s = layout::configure(m_connection); !s) {
        return s;
    }
    // Goes through exec() because the prepared Begin does not exist until prepare() has run below.
    if (Status s = m_connection.exec("BEGIN IMMEDIATE"); !s) {
        return s;
    }
    // The status already holds its message when this is called, so the rollback cannot overwrite
    // the reason for the failure.
    const auto fail = [this](Status status) {
        m_connection.exec("ROLLBACK");
        rolledBack();
        return status;
    };
    // Looked at again inside the transaction: another process may have
    // repaired the file meanwhile.
    Result<layout::Inspection> found = layout::checkBeforeWriting(m_db, path());
    if (!found) {
        return fail(found.error());
    }
    for (const QString& piece : found->rebuild) {
        qCWarning(lcDocumentStore).noquote() << "Building" << piece << "of" << path()
                                             << "again: it was missing or of another layout";
    }
    if (Status s = layout::repairAndCreate(m_connection, *found); !s) {
        return fail(s);
    }
    // SQLite cannot prepare a statement on a missing table, so this has to follow repairAndCreate.
    if (Status s = m_connection.prepare(); !s) {
        return fail(s);
    }
    // Entries that are gone, or were built under other index declarations,
    // are built again.
    if (found->rebuildEntries ||
        layout::storedIndexFingerprint(m_db) != indexCatalogueFingerprint()) {
        if (Status s = m_entries.rebuild(m_fields, m_collections); !s) {
            return fail(s);
        }
    }
    if (Status s = m_changes.load(); !s) {
        return fail(s);
    }
    for (const auto& observer : m_observers) {
        // Lets the observer read the documents already stored over the same connection, so
        // whatever it builds from them is committed or undone with the rest.
        const auto stored = [this](const QString& collection,
                                   const CommitObserver::DocumentVisitor& visit) {
            return forEachStored(collection, visit);
        };
        if (Status s = observer->attach(m_db, stored); !s) {
            return fail(s);
        }
    }
    // A COMMIT that fails can leave the transaction open, hence the rollback in fail().
    if (Status s = m_connection.exec("COMMIT"); !s) {
        return fail(s);
    }
    m_fields.committed();
    m_collections.committed();
    return Done{};
}

// "sets/a/tracks/b" gives "sets/a/tracks" and "b". The path needs a slash; without one both parts
// would be the whole path.
std::pair<QString, QString> StoreEngine::splitDocumentPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return {path.left(slash), path.mid(slash + 1)};
}

// A number kept from a rolled-back transaction would have no row in the file, and later documents
// could be stored under it. The change log is not covered here: commit() and abandonTransaction()
// reset it themselves.
void StoreEngine::rolledBack() {
    m_collections.rolledBack();
    m_fields.rolledBack();
}

void StoreEngine::abandonTransaction() {
    // Autocommit is 0 only inside a transaction, so with none open no ROLLBACK is sent and the
    // change log is left alone.
    if (sqlite3_get_autocommit(m_db) == 0) {
        m_connection.exec("ROLLBACK");
        m_changes.rolledBack();
    }
    rolledBack();
}

ExternalChanges StoreEngine::takeExternalChanges() {
    return m_changes.takeExternalChanges();
}

} // namespace tc
