#include "hosted/offline/cached_document_store_impl.h"

#include <QFile>

#include <map>

namespace tc::hosted::offline {

Q_LOGGING_CATEGORY(lcOffline, "tunecrate.hosted.offline")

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
