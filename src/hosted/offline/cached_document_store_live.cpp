// The live targets of CachedDocumentStore: what each shows from the cache,
// what a change of the cache delivers, and what the service's answers leave
// in it.

#include "hosted/offline/cached_document_store_impl.h"

namespace tc::hosted::offline {

// Delivers what the cache shows for the target, when it differs from the
// last delivery.
void CachedDocumentStore::Impl::show(const std::shared_ptr<Target>& target) {
    // A target of an earlier generation, an ended one or one whose context is gone gets nothing,
    // and neither does any target while there is no cache.
    if (target->ended || !cache || target->generation != generation || !target->context)
        return;
    target->shown = true;
    if (target->query) {
        Result<QuerySnapshot> result = cache->query(*target->query);
        if (!result) {
            // The target is ended before the error is posted, so the posted function must not test
            // `ended` as the other deliveries do: the error would never arrive.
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
    // An empty list stands for a document the cache could not give. Once that has been delivered,
    // a second failed read compares equal and stays silent, while the first one still gets through
    // because `last` is not set yet.
    if (target->last && sameDocuments(*target->last, shown))
        return;
    target->last = std::move(shown);
    // The text is replaced by one that names the document's path, whatever the cache's own message
    // says.
    if (!doc && doc.error().code == ErrorCode::NotFound)
        doc =
            Error{ErrorCode::NotFound,
                  QStringLiteral("The document %1 does not exist.").arg(target->document->path())};
    // `ended` is tested again when the posted function runs, because the subscription can be
    // cancelled between the post and the delivery.
    post(target->context, [target, doc = std::move(doc)]() mutable {
        if (!target->ended)
            target->onDocument(std::move(doc));
    });
}

// A query target's result, when it differs from the last delivery.
void CachedDocumentStore::Impl::deliver(const std::shared_ptr<Target>& target,
                                        QuerySnapshot snapshot) {
    // watchQuery() calls this without going through show(), so the mark is set here as well.
    // Without it changed() would pass the target by.
    target->shown = true;
    if (target->last && sameDocuments(*target->last, snapshot.documents))
        return;
    // The documents are copied before the snapshot is moved into the posted function. The next
    // comparison needs them.
    target->last = snapshot.documents;
    post(target->context, [target, snapshot = std::move(snapshot)]() mutable {
        if (!target->ended)
            target->onQuery(std::move(snapshot));
    });
}

// Decides only whether a target is worth reading again; show() then drops a result that came out
// the same. For a query, the document before and after the change both count. With a filter that
// state equals "open", a document going from "open" to "closed" matches before but not after, and
// the query must run again to lose it.
bool CachedDocumentStore::Impl::affects(const Target& target, const DocumentChange& change) {
    if (target.document)
        return *target.document == change.reference;
    const Query& q = *target.query;
    // A collection group compares just the last collection's id, so a change in any collection of
    // that name counts, while a plain query needs the exact path.
    const bool sameCollection = q.isCollectionGroup()
                                    ? collectionIdOf(change.collectionPath) == q.collectionId()
                                    : change.collectionPath == q.collection()->path();
    if (!sameCollection)
        return false;
    return (change.before && matchesFilters(*change.before, q.filters())) ||
           matchesFilters(change.after, q.filters());
}

// Reads each affected target again, once however many of the changes touch it. The targets are
// gathered first because show() can end one whose query fails, and end() erases from the map this
// loop walks.
void CachedDocumentStore::Impl::changed(const std::vector<DocumentChange>& changes) {
    if (changes.empty())
        return;
    std::vector<std::shared_ptr<Target>> affected;
    for (const auto& [id, target] : targets) {
        // A target that has shown nothing yet still waits for its first answer, and a change from
        // elsewhere must not give it a partial result early.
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
void CachedDocumentStore::Impl::showWaitingFromCache() {
    std::vector<std::shared_ptr<Target>> waiting;
    for (const auto& [id, target] : targets) {
        // Targets already shown are left out, since changed() keeps those up to date. The list is
        // made first for the same reason as there: show() may erase from `targets`.
        if (!target->shown && target->generation == generation)
            waiting.push_back(target);
    }
    for (const auto& target : waiting)
        show(target);
}

// Takes a copy: erasing the target here must not free it.
void CachedDocumentStore::Impl::end(std::shared_ptr<Target> target) {
    // Ending twice is harmless: the cancelled subscription, a destroyed context and an error from
    // the service can each come here for the same target.
    if (target->ended)
        return;
    target->ended = true;
    QObject::disconnect(target->destroyed);
    targets.erase(target->id);
    // Not from inside the remote's own callback.
    post(&owner, [target] { target->remote.cancel(); });
}

// Tells whether a target must not be asked of the service yet, because its document, or the
// document its collection lies under, exists only in this machine's queue. A query on
// rooms/a/messages waits while rooms/a is only here. A collection at the root has no parent
// document and a collection group has no single one, so neither waits on a parent.
bool CachedDocumentStore::Impl::waitsForQueue(const Target& target) const {
    if (!cache)
        return false;
    std::optional<DocumentReference> parent;
    if (target.document) {
        if (cache->isOnlyHere(target.document->path()))
            return true;
        parent = target.document->parent().parent();
    } else if (!target.query->isCollectionGroup()) {
        parent = target.query->collection()->parent();
    }
    return parent && cache->isOnlyHere(parent->path());
}

// Starts the remote watch, or leaves the target on the cache until startDeferred() finds it free
// to go. A deferred target shows the cache at once, since no answer from the service is on its
// way.
void CachedDocumentStore::Impl::startOrDefer(const std::shared_ptr<Target>& target) {
    if (waitsForQueue(*target)) {
        target->deferred = true;
        if (!target->shown)
            show(target);
        return;
    }
    target->deferred = false;
    target->remote = target->startRemote();
}

// Called after a batch has left the queue, when a document may have stopped being only here.
// Targets are collected first, as starting one can change the map.
void CachedDocumentStore::Impl::startDeferred() {
    std::vector<std::shared_ptr<Target>> ready;
    for (const auto& [id, target] : targets) {
        if (target->deferred && !target->ended && target->generation == generation &&
            !waitsForQueue(*target))
            ready.push_back(target);
    }
    for (const auto& target : ready) {
        // Starting an earlier target may have ended this one in the meantime.
        if (!target->ended)
            startOrDefer(target);
    }
}

std::shared_ptr<CachedDocumentStore::Impl::Target>
CachedDocumentStore::Impl::addTarget(QObject* context) {
    auto target = std::make_shared<Target>();
    target->id = nextId++;
    target->generation = generation;
    target->context = context;
    // The connection holds a weak reference to the store and the target's id, not the target, so
    // that it keeps neither alive.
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
void CachedDocumentStore::Impl::keepQueryAnswer(const Query& query,
                                                const QuerySnapshot& answer,
                                                const QString& key) {
    if (!cache)
        return;
    std::vector<StoreEngine::Version> versions;
    std::set<QString> answered;
    for (const DocumentSnapshot& doc : answer.documents) {
        versions.push_back(versionOf(doc));
        answered.insert(doc.reference.path());
    }
    // What the cache showed for this query is read before the answer is stored, to find documents
    // that dropped out. If it held a, b and c and the answer has a and c, then b gets a version
    // without data, unless writes to b are pending.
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

// Stores versions from the service and passes the resulting changes to every shown target they
// affect, not just to the one whose answer brought them. When storing fails nothing is delivered
// from here.
void CachedDocumentStore::Impl::keep(const std::vector<StoreEngine::Version>& versions) {
    if (!cache || versions.empty())
        return;
    std::vector<DocumentChange> changes;
    if (Status s = cache->putServerVersions(versions, &changes); !s) {
        qCWarning(lcOffline).noquote() << "Keeping documents failed:" << s.error().message;
        return;
    }
    changed(changes);
}

Subscription CachedDocumentStore::watchQuery(const Query& query,
                                             QObject* context,
                                             Callback<QuerySnapshot> callback) {
    if (!d->cache)
        return d->remote.watchQuery(query, context, std::move(callback));
    // A query the cache cannot run goes to the service entirely, and its answers are then not
    // kept.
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
    // The function below is stored in the target itself, so a shared pointer to the target inside
    // it would form a cycle and never be freed.
    std::weak_ptr<Impl> weak = d;
    std::weak_ptr<Impl::Target> weakTarget = target;
    target->startRemote = [weak, weakTarget, query, context] {
        auto store = weak.lock();
        if (!store)
            return Subscription();
        return store->remote.watchQuery(
            query, context, [weak, weakTarget](Result<QuerySnapshot> answer) {
                auto self = weak.lock();
                auto live = weakTarget.lock();
                // Drops an answer that arrives after the target has ended or after the store has
                // moved on to another generation.
                if (!self || !live || live->ended || live->generation != self->generation)
                    return;
                if (!answer) {
                    // `live` keeps the target alive here although end() takes it out of the map.
                    // The callback gets this one error and nothing afterwards.
                    self->end(live);
                    live->onQuery(answer.error());
                    return;
                }
                self->keepQueryAnswer(*live->query, *answer, live->key);
                // For a first answer keep() passes the unshown target by, so this call makes the
                // delivery, even of an empty result. For a later one keep() may already have
                // delivered it, and the comparison in show() prevents a second.
                self->show(live);
            });
    };
    d->startOrDefer(target);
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
    target->startRemote = [weak, weakTarget, reference, context] {
        auto store = weak.lock();
        if (!store)
            return Subscription();
        return store->remote.watchDocument(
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
                    // Any other error ends the watch, and the order is that of watchQuery(): ended
                    // first, then told.
                    self->end(live);
                    live->onDocument(doc.error());
                    return;
                }
                if (self->cache)
                    self->cache->markSynced(live->key);
                self->show(live);
            });
    };
    if (d->cache->isSynced(target->key) || !d->isLive())
        d->show(target);
    d->startOrDefer(target);
    return Subscription([weak, weakTarget] {
        auto self = weak.lock();
        auto live = weakTarget.lock();
        if (self && live)
            self->end(live);
        else if (live)
            live->ended = true;
    });
}

} // namespace tc::hosted::offline
