#pragma once

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

namespace tc::storeengine {

// Copies the WAL back into the database file (a passive checkpoint, with its
// two syncs) on a thread and connection of its own, so that a commit on the
// writer's thread only appends to the WAL.
//
// installHook() makes the writer's connection ask for a checkpoint after a
// commit leaves requestPages or more pages in the WAL. Should the thread fall
// behind (inlinePages), or not run at all, the commit checkpoints itself.
class WalCheckpointer {
public:
    static constexpr int requestPages = 1000;
    static constexpr int inlinePages = 16000;

    // None when the file cannot be opened a second time (the commits then
    // checkpoint themselves).
    static std::unique_ptr<WalCheckpointer> start(const QString& path);
    // Stops the thread (a checkpoint under way finishes first).
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Asks for one checkpoint; requests made while one runs are merged.
    void request();

    // Installs the commit hook on db; checkpointer may be null. The
    // checkpointer must outlive the hook (remove it with removeHook first).
    static void installHook(sqlite3* db, WalCheckpointer* checkpointer);
    static void removeHook(sqlite3* db);

private:
    explicit WalCheckpointer(sqlite3* db);
    void run();
    static int walHook(void* checkpointer, sqlite3* db, const char* name, int pages);

    sqlite3* m_db;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the members above exist
};

} // namespace tc::storeengine
