#include "hosted/offline/cached_document_store.h"

#include "core/store/field_paths.h"
#include "hosted/net/backoff.h"
#include "hosted/offline/local_cache.h"
#include "hosted/store/unsaved_writes.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <map>

namespace tc::hosted::offline {

Q_LOGGING_CATEGORY(lcOffline, "tunecrate.hosted.offline")

namespace {

// Longer than the usual bar: something the user did is lost.
constexpr std::chrono::milliseconds kUnsavedBarDuration{6000};

template <typename F> void post(QObject* context, F fn) {
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

// Failures that pass: the batch stays in the queue and goes again later.
bool passes(ErrorCode code) {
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

QString collectionIdOf(const QString& collectionPath) {
    const qsizetype slash = collectionPath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? collectionPath : collectionPath.mid(slash + 1);
}

// Two deliveries show the same when they hold the same documents with the
// same data in the same order: a change of times alone, or of whether a
// write waits for the service, is no change to deliver.
bool sameDocuments(const std::vector<DocumentSnapshot>& a, const std::vector<DocumentSnapshot>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].reference != b[i].reference || !(a[i].data == b[i].data))
            return false;
    }
    return true;
}

Error notHere(const QString& what) {
    return Error{ErrorCode::Unavailable,
                 QStringLiteral("The document database cannot be reached, and %1 is not on this "
                                "computer.")
                     .arg(what)};
}

StoreEngine::Version versionOf(const DocumentSnapshot& doc) {
    return StoreEngine::Version{doc.reference, doc.data, doc.createTime, doc.updateTime};
}

} // namespace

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

    // --- live targets --------------------------------------------------------

    // Delivers what the cache shows for the target, when it differs from the
    // last delivery.
    void show(const std::shared_ptr<Target>& target) {
        if (target->ended || !cache || target->generation != generation || !target->context)
            return;
        target->shown = true;
        if (target->query) {
            Result<QuerySnapshot> result = cache->query(*target->query);
            if (!result) {
                end(target);
                post(target->context, [target, error = result.error()] {
                    if (target->onQuery)
                        target->onQuery(error);
                });
                return;
            }
            deliver(target, std::move(result).value());
            return;
        }
        Result<DocumentSnapshot> doc = cache->get(*target->document);
        std::vector<DocumentSnapshot> shown;
        if (doc)
            shown.push_back(*doc);
        if (target->last && sameDocuments(*target->last, shown))
            return;
        target->last = std::move(shown);
        if (!doc && doc.error().code == ErrorCode::NotFound)
            doc = Error{
                ErrorCode::NotFound,
                QStringLiteral("The document %1 does not exist.").arg(target->document->path())};
        post(target->context, [target, doc = std::move(doc)]() mutable {
            if (!target->ended)
                target->onDocument(std::move(doc));
        });
    }

    // A query target's result, when it differs from the last delivery.
    void deliver(const std::shared_ptr<Target>& target, QuerySnapshot snapshot) {
        target->shown = true;
        if (target->last && sameDocuments(*target->last, snapshot.documents))
            return;
        target->last = snapshot.documents;
        post(target->context, [target, snapshot = std::move(snapshot)]() mutable {
            if (!target->ended)
                target->onQuery(std::move(snapshot));
        });
    }

    static bool affects(const Target& target, const DocumentChange& change) {
        if (target.document)
            return *target.document == change.reference;
        const Query& q = *target.query;
        const bool sameCollection = q.isCollectionGroup()
                                        ? collectionIdOf(change.collectionPath) == q.collectionId()
                                        : change.collectionPath == q.collection()->path();
        if (!sameCollection)
            return false;
        return (change.before && matchesFilters(*change.before, q.filters())) ||
               matchesFilters(change.after, q.filters());
    }

    void changed(const std::vector<DocumentChange>& changes) {
        if (changes.empty())
            return;
        std::vector<std::shared_ptr<Target>> affected;
        for (const auto& [id, target] : targets) {
            if (!target->shown || target->generation != generation)
                continue;
            for (const DocumentChange& change : changes) {
                if (affects(*target, change)) {
                    affected.push_back(target);
                    break;
                }
            }
        }
        for (const auto& target : affected)
            show(target);
    }

    // While the service cannot answer, targets that wait for its first
    // answer show what the cache holds.
    void showWaitingFromCache() {
        std::vector<std::shared_ptr<Target>> waiting;
        for (const auto& [id, target] : targets) {
            if (!target->shown && target->generation == generation)
                waiting.push_back(target);
        }
        for (const auto& target : waiting)
            show(target);
    }

    void end(std::shared_ptr<Target> target) { // a copy: erasing it here must not free it
        if (target->ended)
            return;
        target->ended = true;
        QObject::disconnect(target->destroyed);
        targets.erase(target->id);
        // Not from inside the remote's own callback.
        post(&owner, [target] { target->remote.cancel(); });
    }

    std::shared_ptr<Target> addTarget(QObject* context) {
        auto target = std::make_shared<Target>();
        target->id = nextId++;
        target->generation = generation;
        target->context = context;
        std::weak_ptr<Impl> weak = weak_from_this();
        target->destroyed =
            QObject::connect(context, &QObject::destroyed, &owner, [weak, id = target->id] {
                if (auto self = weak.lock()) {
                    if (auto it = self->targets.find(id); it != self->targets.end())
                        self->end(it->second);
                }
            });
        targets.emplace(target->id, target);
        return target;
    }

    // The service's answer to a query: kept, and what no longer belongs to
    // its result forgotten (unless this machine's writes hold it).
    void keepQueryAnswer(const Query& query, const QuerySnapshot& answer, const QString& key) {
        if (!cache)
            return;
        std::vector<StoreEngine::Version> versions;
        std::set<QString> answered;
        for (const DocumentSnapshot& doc : answer.documents) {
            versions.push_back(versionOf(doc));
            answered.insert(doc.reference.path());
        }
        if (auto held = cache->query(query)) {
            for (const DocumentSnapshot& doc : held->documents) {
                if (!answered.count(doc.reference.path()) &&
                    !cache->hasPendingWrites(doc.reference.path()))
                    versions.push_back({doc.reference, std::nullopt, {}, {}});
            }
        }
        keep(versions);
        if (!key.isEmpty())
            cache->markSynced(key);
    }

    void keep(const std::vector<StoreEngine::Version>& versions) {
        if (!cache || versions.empty())
            return;
        std::vector<DocumentChange> changes;
        if (Status s = cache->putServerVersions(versions, &changes); !s) {
            qCWarning(lcOffline).noquote() << "Keeping documents failed:" << s.error().message;
            return;
        }
        changed(changes);
    }

    // --- the queue -----------------------------------------------------------

    void answerWaiter(qint64 seq, const Status& status) {
        auto it = waiters.find(seq);
        if (it == waiters.end())
            return;
        Waiter waiter = std::move(it->second);
        waiters.erase(it);
        if (waiter.context && waiter.callback)
            post(waiter.context, [waiter, status] { waiter.callback(status); });
    }

    void pump() {
        if (sending || !cache || cache->pending().empty() || retryTimer.isActive())
            return;
        const LocalCache::Pending head = cache->pending().front();
        const bool mayHaveBeenSent = head.maybeSent;
        if (Status s = cache->markSent(); !s) {
            qCWarning(lcOffline).noquote() << s.error().message;
            return;
        }
        sending = true;
        std::weak_ptr<Impl> weak = weak_from_this();
        remote.commitQueued(head.writes,
                            mayHaveBeenSent,
                            &owner,
                            [weak, gen = generation, seq = head.seq, writes = head.writes](
                                Status status, std::map<QString, Timestamp> times) {
                                auto self = weak.lock();
                                if (!self || gen != self->generation)
                                    return;
                                self->answered(seq, writes, status, times);
                            });
    }

    void answered(qint64 seq,
                  const std::vector<WriteBatch::Write>& writes,
                  const Status& status,
                  const std::map<QString, Timestamp>& times) {
        sending = false;
        if (!cache || cache->pending().empty() || cache->pending().front().seq != seq)
            return;
        if (status) {
            std::vector<DocumentChange> changes;
            std::vector<DocumentReference> refetch;
            if (Status s = cache->confirm(times, &changes, &refetch); !s)
                qCWarning(lcOffline).noquote() << s.error().message;
            backoff.reset();
            setOffline(false);
            changed(changes);
            pendingChanged();
            answerWaiter(seq, Done{});
            for (const DocumentReference& reference : refetch)
                refresh(reference);
            pump();
            return;
        }
        if (passes(status.error().code)) {
            // Kept for later: every write waiting now is safe on this
            // machine, and its caller may go on.
            retryTimer.stop();
            setOffline(true); // and sent again after the pause
            for (auto& [waiting, waiter] : waiters) {
                if (waiter.context && waiter.callback)
                    post(waiter.context, [waiter] { waiter.callback(Done{}); });
            }
            waiters.clear();
            return;
        }
        std::vector<DocumentChange> changes;
        std::map<QString, ValueMap> known;
        if (Status s = cache->refuse(&changes, &known); !s)
            qCWarning(lcOffline).noquote() << s.error().message;
        changed(changes);
        pendingChanged();
        showBar(writes, known, status.error());
        answerWaiter(seq, status);
        pump();
    }

    // Reads a document again after a confirmed write guessed its server
    // times.
    void refresh(const DocumentReference& reference) {
        std::weak_ptr<Impl> weak = weak_from_this();
        remote.getDocument(
            reference, &owner, [weak, gen = generation](Result<DocumentSnapshot> doc) {
                auto self = weak.lock();
                if (!self || gen != self->generation || !doc)
                    return;
                self->keep({versionOf(*doc)});
            });
    }

    void commit(WriteBatch batch, QObject* context, StatusCallback callback) {
        std::vector<WriteBatch::Write> writes = batch.takeWrites();
        if (writes.empty()) {
            post(context, [callback = std::move(callback)] { callback(Done{}); });
            return;
        }
        std::vector<DocumentChange> changes;
        if (Status s = cache->commit(writes, &changes); !s) {
            showBar(writes, {}, s.error());
            post(context, [callback = std::move(callback), s] { callback(s); });
            return;
        }
        changed(changes);
        pendingChanged();
        const qint64 seq = cache->pending().back().seq;
        if (offline) {
            // Kept on this machine, and sent when the connection returns.
            post(context, [callback = std::move(callback)] { callback(Done{}); });
        } else {
            waiters.emplace(seq, Waiter{context, std::move(callback)});
        }
        // After the views have their deliveries: the request's making waits.
        std::weak_ptr<Impl> weak = weak_from_this();
        post(&owner, [weak] {
            if (auto self = weak.lock())
                self->pump();
        });
    }
};

CachedDocumentStore::CachedDocumentStore(HostedDocumentStore& remote,
                                         QString cacheFolder,
                                         QString database,
                                         Options options)
    : d(std::make_shared<Impl>(remote, std::move(cacheFolder), std::move(database), options)) {}

CachedDocumentStore::~CachedDocumentStore() = default;

void CachedDocumentStore::setSignedInUser(const QString& uid) {
    d->openFor(uid);
}

void CachedDocumentStore::setMessageSink(MessageSink* sink) {
    d->messages = sink;
}

QString CachedDocumentStore::cacheFile() const {
    return d->cache ? d->cache->path() : QString();
}

void CachedDocumentStore::getDocument(const DocumentReference& reference,
                                      QObject* context,
                                      Callback<DocumentSnapshot> callback) {
    if (!d->cache) {
        d->remote.getDocument(reference, context, std::move(callback));
        return;
    }
    std::weak_ptr<Impl> weak = d;
    auto fromCache = [weak, reference](const Callback<DocumentSnapshot>& cb) {
        auto self = weak.lock();
        Result<DocumentSnapshot> doc = self && self->cache
                                           ? self->cache->get(reference)
                                           : Result<DocumentSnapshot>(notHere(reference.path()));
        if (!doc && doc.error().code == ErrorCode::NotFound)
            doc = notHere(reference.path());
        cb(std::move(doc));
    };
    if (d->offline) {
        post(context, [fromCache, callback = std::move(callback)] { fromCache(callback); });
        return;
    }
    d->remote.getDocument(
        reference,
        context,
        [weak, gen = d->generation, reference, fromCache, callback = std::move(callback)](
            Result<DocumentSnapshot> doc) {
            auto self = weak.lock();
            if (!self || gen != self->generation || !self->cache) {
                callback(std::move(doc));
                return;
            }
            if (doc) {
                self->setOffline(false);
                self->keep({versionOf(*doc)});
                callback(self->cache->get(reference));
                return;
            }
            const ErrorCode code = doc.error().code;
            if (code == ErrorCode::NotFound) {
                self->setOffline(false);
                if (self->cache->hasPendingWrites(reference.path())) {
                    callback(self->cache->get(reference));
                    return;
                }
                self->keep({{reference, std::nullopt, {}, {}}});
            } else if (code == ErrorCode::Unavailable) {
                self->setOffline(true);
                fromCache(callback);
                return;
            }
            callback(std::move(doc));
        });
}

void CachedDocumentStore::runQuery(const Query& query,
                                   QObject* context,
                                   Callback<QuerySnapshot> callback) {
    if (!d->cache || !d->cache->query(query)) {
        d->remote.runQuery(query, context, std::move(callback));
        return;
    }
    std::weak_ptr<Impl> weak = d;
    auto fromCache = [weak, query](const Callback<QuerySnapshot>& cb) {
        auto self = weak.lock();
        if (!self || !self->cache) {
            cb(notHere(QStringLiteral("the result")));
            return;
        }
        cb(self->cache->query(query));
    };
    if (d->offline) {
        post(context, [fromCache, callback = std::move(callback)] { fromCache(callback); });
        return;
    }
    d->remote.runQuery(
        query,
        context,
        [weak, gen = d->generation, query, fromCache, callback = std::move(callback)](
            Result<QuerySnapshot> answer) {
            auto self = weak.lock();
            if (!self || gen != self->generation || !self->cache) {
                callback(std::move(answer));
                return;
            }
            if (answer) {
                self->setOffline(false);
                self->keepQueryAnswer(query, *answer, QString());
                callback(self->cache->query(query));
                return;
            }
            if (answer.error().code == ErrorCode::Unavailable) {
                self->setOffline(true);
                fromCache(callback);
                return;
            }
            callback(std::move(answer));
        });
}

Subscription CachedDocumentStore::watchQuery(const Query& query,
                                             QObject* context,
                                             Callback<QuerySnapshot> callback) {
    if (!d->cache)
        return d->remote.watchQuery(query, context, std::move(callback));
    Result<QuerySnapshot> held = d->cache->query(query);
    if (!held)
        return d->remote.watchQuery(query, context, std::move(callback));
    auto target = d->addTarget(context);
    target->query = query;
    target->key = QStringLiteral("query:") + query.toString();
    target->onQuery = std::move(callback);
    // What this machine holds first (a start of the app shows it before the
    // service answers), when the service answered the query before.
    if (d->cache->isSynced(target->key) || !d->isLive())
        d->deliver(target, std::move(held).value());
    std::weak_ptr<Impl> weak = d;
    std::weak_ptr<Impl::Target> weakTarget = target;
    target->remote =
        d->remote.watchQuery(query, context, [weak, weakTarget](Result<QuerySnapshot> answer) {
            auto self = weak.lock();
            auto live = weakTarget.lock();
            if (!self || !live || live->ended || live->generation != self->generation)
                return;
            if (!answer) {
                self->end(live);
                live->onQuery(answer.error());
                return;
            }
            self->keepQueryAnswer(*live->query, *answer, live->key);
            self->show(live);
        });
    return Subscription([weak, weakTarget] {
        auto self = weak.lock();
        auto live = weakTarget.lock();
        if (self && live)
            self->end(live);
        else if (live)
            live->ended = true;
    });
}

Subscription CachedDocumentStore::watchDocument(const DocumentReference& reference,
                                                QObject* context,
                                                Callback<DocumentSnapshot> callback) {
    if (!d->cache)
        return d->remote.watchDocument(reference, context, std::move(callback));
    auto target = d->addTarget(context);
    target->document = reference;
    target->key = QStringLiteral("doc:") + reference.path();
    target->onDocument = std::move(callback);
    std::weak_ptr<Impl> weak = d;
    std::weak_ptr<Impl::Target> weakTarget = target;
    target->remote = d->remote.watchDocument(
        reference, context, [weak, weakTarget](Result<DocumentSnapshot> doc) {
            auto self = weak.lock();
            auto live = weakTarget.lock();
            if (!self || !live || live->ended || live->generation != self->generation)
                return;
            if (doc) {
                self->keep({versionOf(*doc)});
            } else if (doc.error().code == ErrorCode::NotFound) {
                self->keep({{*live->document, std::nullopt, {}, {}}});
            } else if (doc.error().code == ErrorCode::DataLoss) {
                live->onDocument(doc.error()); // the stream stays open
                return;
            } else {
                self->end(live);
                live->onDocument(doc.error());
                return;
            }
            if (self->cache)
                self->cache->markSynced(live->key);
            self->show(live);
        });
    if (d->cache->isSynced(target->key) || !d->isLive())
        d->show(target);
    return Subscription([weak, weakTarget] {
        auto self = weak.lock();
        auto live = weakTarget.lock();
        if (self && live)
            self->end(live);
        else if (live)
            live->ended = true;
    });
}

void CachedDocumentStore::commit(WriteBatch batch, QObject* context, StatusCallback callback) {
    if (!d->cache) {
        d->remote.commit(std::move(batch), context, std::move(callback));
        return;
    }
    d->commit(std::move(batch), context, std::move(callback));
}

bool CachedDocumentStore::isLive() const {
    return d->isLive();
}

Subscription CachedDocumentStore::watchLive(QObject* context,
                                            std::function<void(bool live)> changed) {
    auto watcher = std::make_shared<Impl::Watcher<bool>>(Impl::Watcher<bool>{context, changed});
    d->liveWatchers.push_back(watcher);
    std::weak_ptr<Impl> weak = d;
    return Subscription([weak, watcher] {
        watcher->changed = nullptr;
        if (auto self = weak.lock())
            std::erase(self->liveWatchers, watcher);
    });
}

int CachedDocumentStore::pendingWriteCount() const {
    return d->pendingCount();
}

Subscription CachedDocumentStore::watchPendingWrites(QObject* context,
                                                     std::function<void(int)> changed) {
    auto watcher = std::make_shared<Impl::Watcher<int>>(Impl::Watcher<int>{context, changed});
    d->pendingWatchers.push_back(watcher);
    std::weak_ptr<Impl> weak = d;
    return Subscription([weak, watcher] {
        watcher->changed = nullptr;
        if (auto self = weak.lock())
            std::erase(self->pendingWatchers, watcher);
    });
}

void CachedDocumentStore::clearLocalCopy(const QString& uid) {
    d->clear(uid);
}

} // namespace tc::hosted::offline
