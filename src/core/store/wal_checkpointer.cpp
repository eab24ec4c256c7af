/*
 * Moves checkpoints off the committing thread: the hook runs after a commit, request() sets a
 * flag, and run() wakes to checkpoint on its own connection. The flag holds no count, so several
 * commits can share one checkpoint. The mutex guards the two flags and is not held during the
 * checkpoint, so request() does not wait for it.
 */
#include "core/store/wal_checkpointer.h"

#include <QFile>

#include <sqlite3.h>

namespace tc::storeengine {

std::unique_ptr<WalCheckpointer> WalCheckpointer::start(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(),
                        &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    return std::unique_ptr<WalCheckpointer>(new WalCheckpointer(db));
}

WalCheckpointer::WalCheckpointer(sqlite3* db) : m_db(db), m_thread([this] { run(); }) {}

WalCheckpointer::~WalCheckpointer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // The join comes before the close because run() may still be using m_db.
    m_thread.join();
    sqlite3_close_v2(m_db);
}

void WalCheckpointer::request() {
    {
        std::lock_guard lock(m_mutex);
        m_pending = true;
    }
    m_wake.notify_one();
}

void WalCheckpointer::run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_pending || m_stopping; });
        if (m_stopping) {
            return;
        }
        // Cleared before the checkpoint, so a request made while it runs leads to another round.
        m_pending = false;
        lock.unlock();
        sqlite3_wal_checkpoint_v2(m_db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
    }
}

void WalCheckpointer::installHook(sqlite3* db, WalCheckpointer* checkpointer) {
    sqlite3_wal_hook(db, &WalCheckpointer::walHook, checkpointer);
}

void WalCheckpointer::removeHook(sqlite3* db) {
    sqlite3_wal_hook(db, nullptr, nullptr);
}

int WalCheckpointer::walHook(void* checkpointer, sqlite3* db, const char* name, int pages) {
    auto* self = static_cast<WalCheckpointer*>(checkpointer);
    if (pages < requestPages) {
        return SQLITE_OK;
    }
    // With a checkpointer, 999 pages do nothing, 1000 to 15999 wake the thread, and 16000 or more
    // checkpoint here.
    if (self && pages < inlinePages) {
        self->request();
    } else {
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    // Another code would make the statement report an error although its commit has already
    // happened.
    return SQLITE_OK;
}

} // namespace tc::storeengine
