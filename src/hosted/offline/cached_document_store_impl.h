#pragma once

// CachedDocumentStore's inside, for its three files alone: the signed-in
// user's cache and the store's state (cached_document_store.cpp), the live
// targets (cached_document_store_live.cpp) and the queue of writes
// (cached_document_store_queue.cpp).

#include "core/store/field_paths.h"
#include "hosted/net/backoff.h"
#include "hosted/offline/cached_document_store.h"
#include "hosted/offline/local_cache.h"
#include "hosted/store/unsaved_writes.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <map>

namespace tc::hosted::offline {

Q_DECLARE_LOGGING_CATEGORY(lcOffline)

// Longer than the usual bar: something the user did is lost.
inline constexpr std::chrono::milliseconds kUnsavedBarDuration{6000};

template <typename F> inline void post(QObject* context, F fn) {
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

// Failures that pass: the batch stays in the queue and goes again later.
inline bool passes(ErrorCode code) {
    switch (code) {
    case ErrorCode::Unavailable:
    case ErrorCode::ResourceExhausted:
    case ErrorCode::Aborted:
    case ErrorCode::Cancelled:
    case ErrorCode::Unauthenticated:
        return true;
    default:
        return false;
    }
}

inline QString collectionIdOf(const QString& collectionPath) {
    const qsizetype slash = collectionPath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? collectionPath : collectionPath.mid(slash + 1);
}

// Two deliveries show the same when they hold the same documents with the
// same data in the same order: a change of times alone, or of whether a
// write waits for the service, is no change to deliver.
inline bool sameDocuments(const std::vector<DocumentSnapshot>& a,
                          const std::vector<DocumentSnapshot>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].reference != b[i].reference || !(a[i].data == b[i].data))
            return false;
    }
    return true;
}

inline Error notHere(const QString& what) {
    return Error{ErrorCode::Unavailable,
                 QStringLiteral("The document database cannot be reached, and %1 is not on this "
                                "computer.")
                     .arg(what)};
}

inline StoreEngine::Version versionOf(const DocumentSnapshot& doc) {
    return StoreEngine::Version{doc.reference, doc.data, doc.createTime, doc.updateTime};
}

class CachedDocumentStore::Impl : public std::enable_shared_from_this<Impl> {
public:
    struct Target {
        quint64 id = 0;
        quint64 generation = 0;
        std::optional<Query> query;
        std::optional<DocumentReference> document;
        QString key;
        QPointer<QObject> context;
        Callback<QuerySnapshot> onQuery;
        Callback<DocumentSnapshot> onDocument;
        bool ended = false;
        bool shown = false; // from the cache or after the service's answer
        // The last delivery (a missing document: an empty list).
        std::optional<std::vector<DocumentSnapshot>> last;
        Subscription remote;
        // Asks the service for the target; deferred while the rules that
        // judge it need a document that exists only here so far.
        std::function<Subscription()> startRemote;
        bool deferred = false;
        QMetaObject::Connection destroyed;
    };

    template <typename T> struct Watcher {
        QPointer<QObject> context;
        std::function<void(T)> changed;
    };

    struct Waiter {
        QPointer<QObject> context;
        StatusCallback callback;
    };

    Impl(HostedDocumentStore& remoteStore, QString cacheFolder, QString database, Options opts)
        : remote(remoteStore),
          folder(std::move(cacheFolder)),
          databaseName(std::move(database)),
          options(opts),
          backoff(opts.retryInitialMs, opts.retryMaxMs) {
        retryTimer.setSingleShot(true);
        QObject::connect(&retryTimer, &QTimer::timeout, &owner, [this] {
            // With nothing to send, the next read asks the service again.
            if (!cache || cache->pending().empty())
                setOffline(false);
            pump();
        });
        remoteLive = remote.watchLive(&owner, [this](bool live) {
            if (live && (offline || retryTimer.isActive())) {
                retryTimer.stop();
                setOffline(false);
                pump();
            }
            liveMayHaveChanged();
            if (!live)
                showWaitingFromCache();
        });
        lastLive = isLive();
    }

    ~Impl() {
        for (auto& [id, target] : targets) {
            target->ended = true;
            QObject::disconnect(target->destroyed);
        }
    }

    HostedDocumentStore& remote;
    QString folder;
    QString databaseName;
    Options options;
    QObject owner;
    std::unique_ptr<LocalCache> cache;
    QString uid;
    quint64 generation = 0;
    MessageSink* messages = nullptr;
    bool offline = false;
    bool sending = false;
    bool lastLive = true;
    Backoff backoff;
    QTimer retryTimer;
    Subscription remoteLive;
    quint64 nextId = 1;
    std::map<quint64, std::shared_ptr<Target>> targets;
    std::vector<std::shared_ptr<Watcher<bool>>> liveWatchers;
    std::vector<std::shared_ptr<Watcher<int>>> pendingWatchers;
    std::map<qint64, Waiter> waiters; // by queue seq

    bool isLive() const { return remote.isLive() && !offline; }

    void liveMayHaveChanged() {
        const bool live = isLive();
        if (live == lastLive)
            return;
        lastLive = live;
        for (const auto& watcher : liveWatchers) {
            if (watcher->context)
                post(watcher->context, [watcher, live] {
                    if (watcher->changed)
                        watcher->changed(live);
                });
        }
    }

    // Offline: reads answer from the cache at once, and a write's caller is
    // answered once it is queued. It lasts until the service answers again:
    // a queued batch, a read, or the live stream's return; with nothing
    // queued, until the retry timer's pause has passed.
    void setOffline(bool value) {
        if (value && !retryTimer.isActive())
            retryTimer.start(backoff.nextDelayMs());
        if (offline == value)
            return;
        offline = value;
        liveMayHaveChanged();
        if (offline)
            showWaitingFromCache();
    }

    int pendingCount() const { return cache ? int(cache->pending().size()) : 0; }

    void pendingChanged() {
        const int count = pendingCount();
        for (const auto& watcher : pendingWatchers) {
            if (watcher->context)
                post(watcher->context, [watcher, count] {
                    if (watcher->changed)
                        watcher->changed(count);
                });
        }
    }

    void showBar(const std::vector<WriteBatch::Write>& writes,
                 const std::map<QString, ValueMap>& known,
                 const Error& failure) {
        if (!messages)
            return;
        MessageSink::SnackBar bar;
        bar.text = unsavedMessage(writes, known, failure);
        bar.duration = kUnsavedBarDuration;
        messages->showSnackBar(bar);
    }

    // --- the user's cache ---------------------------------------------------

    void openFor(const QString& newUid) {
        if (newUid == uid && (cache || newUid.isEmpty()))
            return;
        ++generation;
        cache.reset();
        waiters.clear();
        sending = false;
        retryTimer.stop();
        backoff.reset();
        uid = newUid;
        offline = false;
        if (!uid.isEmpty()) {
            auto opened = LocalCache::open(cacheFileFor(folder, uid), databaseName);
            if (opened)
                cache = std::move(opened).value();
            else
                qCWarning(lcOffline).noquote()
                    << "The offline cache cannot be opened; hosted mode goes without it:"
                    << opened.error().message;
        }
        liveMayHaveChanged();
        pendingChanged();
        pump();
    }

    void clear(const QString& forUid) {
        if (forUid.isEmpty())
            return;
        if (forUid == uid)
            openFor(QString());
        const QString file = cacheFileFor(folder, forUid);
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(file + QString::fromLatin1(suffix));
    }

    // --- live targets (cached_document_store_live.cpp) ---------------------

    // Delivers what the cache shows for the target, when it differs from the
    // last delivery.
    void show(const std::shared_ptr<Target>& target);
    // A query target's result, when it differs from the last delivery.
    void deliver(const std::shared_ptr<Target>& target, QuerySnapshot snapshot);
    static bool affects(const Target& target, const DocumentChange& change);
    void changed(const std::vector<DocumentChange>& changes);
    // While the service cannot answer, targets that wait for its first
    // answer show what the cache holds.
    void showWaitingFromCache();
    // Takes a copy: erasing the target here must not free it.
    void end(std::shared_ptr<Target> target);
    // Whether the service's rules would judge the target by a document that
    // only this machine's pending writes make (the document itself, or the
    // one a sub-collection is under): asked now, they would refuse it as a
    // missing document, and the refusal would end it.
    bool waitsForQueue(const Target& target) const;
    // Asks the service for the target, or defers that (showing the cache
    // meanwhile) until the queue has brought the document to the service.
    void startOrDefer(const std::shared_ptr<Target>& target);
    // After the queue moved on: asks the service for the deferred targets
    // that need wait no more.
    void startDeferred();
    std::shared_ptr<Target> addTarget(QObject* context);
    // The service's answer to a query: kept, and what no longer belongs to
    // its result forgotten (unless this machine's writes hold it).
    void keepQueryAnswer(const Query& query, const QuerySnapshot& answer, const QString& key);
    void keep(const std::vector<StoreEngine::Version>& versions);

    // --- the queue (cached_document_store_queue.cpp) -----------------------

    void answerWaiter(qint64 seq, const Status& status);
    void pump();
    void answered(qint64 seq,
                  const std::vector<WriteBatch::Write>& writes,
                  const Status& status,
                  const std::map<QString, Timestamp>& times);
    // Reads a document again after a confirmed write guessed its server
    // times.
    void refresh(const DocumentReference& reference);
    void commit(WriteBatch batch, QObject* context, StatusCallback callback);
};

} // namespace tc::hosted::offline
