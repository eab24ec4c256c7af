/*
 * Runs searches on an SQLite index file without blocking the caller. open checks the file and its
 * index version, then hands the connection to an Impl, whose single worker thread takes queries
 * from a queue in the order they came. Each result is posted back to the thread that opened the
 * service, so that thread needs a running Qt event loop. The mutex guards the queue, and
 * m_stopping ends the wait for work, the wait for locks and the running search.
 */
#include "core/search/embedded_search_service.h"

#include "core/search/search_index_layout.h"
#include "core/search/search_index_reader.h"

#include <QFile>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace tc {

class EmbeddedSearchService::Impl {
public:
    Impl(sqlite3* db, UidProvider uid, std::chrono::milliseconds lockWait)
        : m_uid(std::move(uid)),
          m_db(db),
          m_lockWait(lockWait),
          m_reader(std::make_unique<searchindex::SearchIndexReader>(
              db, [this] { return m_stopping.load(std::memory_order_relaxed); })) {
        // Set before the worker starts, so its first query already waits for locks. SQLite keeps
        // the pointer to this Impl, which therefore must stay at its address.
        sqlite3_busy_handler(m_db, &Impl::busy, this);
        m_worker = std::thread([this] { workerLoop(); });
    }
    // Returns without waiting for any search: queued ones are dropped, and the
    // one running stops at its next step (the reader asks m_stopping between
    // steps; SQLite is interrupted inside one, and a wait for a lock gives up).
    ~Impl() {
        {
            // The flag changes under the mutex so that the worker cannot miss it between testing
            // its condition and going to sleep; the notify would then be lost and join would hang.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_tasks.clear();
        }
        m_wake.notify_one();
        sqlite3_interrupt(m_db);
        // The reader and the connection may go only after this, since the worker uses both.
        // Results still queued for m_dispatcher are dropped with it, so their callbacks never run.
        m_worker.join();
        m_reader.reset();
        sqlite3_close_v2(m_db);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    std::optional<QString> currentUid() const { return m_uid ? m_uid() : std::nullopt; }

    // Caller's thread.
    void enqueue(SearchQuery query,
                 std::optional<QString> uid,
                 QObject* context,
                 SearchService::Callback callback) {
        auto task = [this,
                     query = std::move(query),
                     uid = std::move(uid),
                     context = QPointer<QObject>(context),
                     callback = std::move(callback)]() mutable {
            Result<SearchResponse> result = run(query, uid);
            QMetaObject::invokeMethod(
                &m_dispatcher,
                [context, callback = std::move(callback), result = std::move(result)]() mutable {
                    // The QPointer turns null when the context is destroyed, so a late result is
                    // dropped. With a null context from the start the callback never runs.
                    if (context) {
                        callback(std::move(result));
                    }
                },
                Qt::QueuedConnection);
        };
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }

private:
    // SQLite's busy handler: waits for a lock held by another connection in
    // short sleeps, up to m_lockWait, and not at all once stopping.
    static int busy(void* impl, int attempt) {
        auto* self = static_cast<Impl*>(impl);
        constexpr auto pause = std::chrono::milliseconds(5);
        // Returning 0 makes SQLite give up, 1 makes it try again. attempt counts from 0: with a
        // lockWait of 12 ms, attempts 0 to 2 sleep and attempt 3 (15 >= 12) gives up; a lockWait
        // of 0 never sleeps.
        if (self->m_stopping.load(std::memory_order_relaxed) ||
            attempt * pause >= self->m_lockWait) {
            return 0;
        }
        std::this_thread::sleep_for(pause);
        return 1;
    }

    Result<SearchResponse> run(const SearchQuery& query, const std::optional<QString>& uid) {
        try {
            return m_reader->search(query, uid);
        } catch (const std::exception& e) {
            // Ends a transaction the failed search may have left open, which would otherwise carry
            // over into the next one. The return code is ignored, as ROLLBACK fails when no
            // transaction is open.
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return Error{ErrorCode::Internal, QString::fromUtf8(e.what())};
        }
    }

    void workerLoop() {
        while (true) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
                if (m_stopping) {
                    return;
                }
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // Runs with the mutex released, so callers can enqueue during a long search.
            task();
        }
    }

    QObject m_dispatcher; // on the caller's thread
    UidProvider m_uid;
    sqlite3* m_db;
    std::chrono::milliseconds m_lockWait;
    std::atomic<bool> m_stopping = false; // written under m_mutex, read anywhere
    std::unique_ptr<searchindex::SearchIndexReader> m_reader; // reset before m_db closes
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::thread m_worker; // last: starts after everything above exists
};

Result<std::unique_ptr<EmbeddedSearchService>> EmbeddedSearchService::open(
    const QString& path, UidProvider currentUid, std::chrono::milliseconds lockWait) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
    // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the connection, so its queries must
    // stay on one thread at a time, here the worker once it runs.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(),
                                   &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        const QString why =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return Error{ErrorCode::Unavailable,
                     QStringLiteral("Cannot open the search index in %1: %2").arg(path, why)};
    }
    sqlite3_extended_result_codes(db, 1);
    if (searchindex::layout::storedVersion(db) != searchindex::layout::version) {
        sqlite3_close_v2(db);
        return Error{ErrorCode::FailedPrecondition,
                     QStringLiteral("The database file %1 holds no search index of this version "
                                    "(the document store must be opened with the index writer).")
                         .arg(path)};
    }
    // From here the Impl owns db and closes it; the error paths above close it themselves.
    auto impl = std::make_shared<Impl>(db, std::move(currentUid), lockWait);
    return std::unique_ptr<EmbeddedSearchService>(new EmbeddedSearchService(std::move(impl)));
}

EmbeddedSearchService::EmbeddedSearchService(std::shared_ptr<Impl> impl)
    : m_impl(std::move(impl)) {}

EmbeddedSearchService::~EmbeddedSearchService() = default;

void EmbeddedSearchService::search(const SearchQuery& query, QObject* context, Callback callback) {
    // The user is read now, on the caller's thread, so a query waiting in the queue keeps the user
    // it was asked for.
    m_impl->enqueue(query, m_impl->currentUid(), context, std::move(callback));
}

} // namespace tc
