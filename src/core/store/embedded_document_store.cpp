/*
 * Runs each call on the engine at once, on the calling thread, and queues the outcome so that the
 * callback runs later from the event loop. A request record holds the callback; a live stream also
 * has a target under the same id, which remembers what was last delivered. After a commit, its
 * changes are matched against the live targets, which are either run again or patched in memory.
 * Commits of other processes are looked for after each commit and by a timer while streams are
 * open. There are no locks, so everything must stay on one thread, and a request must be added
 * before its work runs.
 */
#include "core/store/embedded_document_store.h"

#include "core/store/field_paths.h"
#include "core/store/store_engine.h"
#include "core/store/value_order.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <map>
#include <unordered_map>
#include <variant>

namespace tc {

Q_DECLARE_LOGGING_CATEGORY(lcDocumentStore)

namespace {

using Outcome = std::variant<Result<DocumentSnapshot>, Result<QuerySnapshot>, Status>;

// The last segment of a path, which collection group queries are matched by: "tracks/t1/markers"
// gives "markers", and a path without a slash is returned whole.
QString collectionIdOf(const QString& collectionPath) {
    const qsizetype slash = collectionPath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? collectionPath : collectionPath.mid(slash + 1);
}

// What a stream delivered last: each document's path and update time.
using Signature = std::vector<std::pair<QString, qint64>>;

// Keeps the documents' order, so a result that was only rearranged also counts as changed. The
// data itself is not compared: a document with the same path and update time is taken to be the
// same.
Signature signatureOf(const QuerySnapshot& snapshot) {
    Signature s;
    s.reserve(snapshot.documents.size());
    for (const DocumentSnapshot& doc : snapshot.documents) {
        s.emplace_back(doc.reference.path(), doc.updateTime.microseconds());
    }
    return s;
}

// A live query or live document.
struct LiveTarget {
    // Exactly one of query and document is set; the code tests one and then dereferences the other
    // without a check.
    std::optional<Query> query;
    std::optional<DocumentReference> document;
    // The user at the time the stream was opened. Every later run uses this one, so a change of
    // user does not alter a stream that is already open.
    std::optional<QString> uid;
    // Needed beside the signature because an empty result or a missing document has an empty
    // signature, equal to the initial one. Without the flag, the first such outcome would be taken
    // for unchanged and never delivered.
    bool delivered = false;
    Signature last; // for a document: empty when it was missing
    // A query's last result, kept so that a commit of this process can be
    // applied to it without running the query again.
    std::optional<QuerySnapshot> result;
};

// The order of a query's result: by the order field, then by path (by path
// alone without an order), as the indexes and collection scans return them.
bool sortsBefore(const Query& query, const DocumentSnapshot& a, const DocumentSnapshot& b) {
    // Both documents must have the order field, since the lookups are dereferenced unchecked;
    // applyChanges leaves out documents without it before it sorts.
    if (query.orderField()) {
        const int c = compareValues(*lookupField(a.data, *query.orderField()),
                                    *lookupField(b.data, *query.orderField()));
        if (c != 0) {
            return c < 0;
        }
    }
    return compareDocumentPaths(a.reference.path(), b.reference.path()) < 0;
}

} // namespace

// Must be owned by a shared_ptr, because subscriptions and context connections hold weak pointers
// to it. They may therefore outlive the store, and then do nothing.
class EmbeddedDocumentStore::Impl : public std::enable_shared_from_this<Impl> {
public:
    Impl(std::unique_ptr<StoreEngine> engine, UidProvider uid, Options options)
        : m_uid(std::move(uid)),
          m_engine(std::move(engine)) {
        // At least 10 ms between polls, so an interval of 0 or a negative one cannot keep the
        // event loop busy.
        m_pollTimer.setInterval(std::max(10, options.pollIntervalMs));
        QObject::connect(&m_pollTimer, &QTimer::timeout, &m_dispatcher, [this] { pollExternal(); });
    }

    ~Impl() {
        for (auto& [id, request] : m_requests) {
            QObject::disconnect(request.destroyedConnection);
        }
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    const QString& path() const { return m_engine->path(); }
    quint64 evaluations() const { return m_evaluations; }

    template <typename T>
    quint64 addRequest(QObject* context, DocumentStore::Callback<T> callback, bool live) {
        const quint64 id = m_nextId++;
        Request request;
        request.context = context;
        request.live = live;
        // The callback is wrapped so that requests of all result types fit in one map. The outcome
        // delivered under this id must hold Result<T> for the same T, or std::get throws.
        request.deliver = std::make_shared<std::function<void(Outcome &&)>>(
            [cb = std::move(callback)](Outcome&& outcome) {
                cb(std::get<Result<T>>(std::move(outcome)));
            });
        if (context) {
            std::weak_ptr<Impl> weak = weak_from_this();
            // Cancels the request when its context dies. The dispatcher is the receiver, so the
            // connection also ends with the store.
            request.destroyedConnection =
                QObject::connect(context, &QObject::destroyed, &m_dispatcher, [weak, id] {
                    if (auto self = weak.lock()) {
                        self->cancel(id);
                    }
                });
        }
        m_requests.emplace(id, std::move(request));
        return id;
    }

    // Works for any id, including one that has already finished or been cancelled. Outcomes still
    // queued for the id are dropped, because dispatch no longer finds the request. Polling stops
    // with the last live target.
    void cancel(quint64 id) {
        auto it = m_requests.find(id);
        if (it != m_requests.end()) {
            QObject::disconnect(it->second.destroyedConnection);
            m_requests.erase(it);
        }
        m_targets.erase(id);
        if (m_targets.empty()) {
            m_pollTimer.stop();
        }
    }

    Subscription subscription(quint64 id) {
        std::weak_ptr<Impl> weak = weak_from_this();
        return Subscription([weak, id] {
            if (auto self = weak.lock()) {
                self->cancel(id);
            }
        });
    }

    std::optional<QString> currentUid() const { return m_uid ? m_uid() : std::nullopt; }

    void runGet(quint64 id, const DocumentReference& reference) {
        const auto uid = currentUid();
        deliver(id,
                guarded<DocumentSnapshot>([&] { return m_engine->getDocument(reference, uid); }));
    }

    void runQuery(quint64 id, const Query& query) {
        const auto uid = currentUid();
        deliver(id, guarded<QuerySnapshot>([&] { return m_engine->runQuery(query, uid); }));
    }

    void runCommit(quint64 id, WriteBatch batch) {
        std::vector<DocumentChange> changes;
        Status status = Done{};
        try {
            // The engine fills in the changes of this commit, which the live targets are then
            // matched against.
            status = m_engine->commit(std::move(batch), currentUid(), &changes);
        } catch (const std::exception& e) {
            // An exception may leave the engine in the middle of a transaction, so it is given up
            // before the error is reported.
            m_engine->abandonTransaction();
            status = Error{ErrorCode::Internal, QString::fromUtf8(e.what())};
        }
        // Queued before the streams are brought up to date, so the committer hears of its commit
        // before the results that the commit changed.
        deliver(id, std::move(status));
        if (!changes.empty()) {
            reevaluate(changes);
        }
        // Commits of other processes that this commit saw are delivered now
        // rather than at the next poll.
        pollExternal();
    }

    void registerTarget(quint64 id, LiveTarget target) {
        target.uid = currentUid();
        auto [it, inserted] = m_targets.insert_or_assign(id, std::move(target));
        // The first evaluation may fail and erase the target, so the iterator is not used after
        // it, and the timer starts only if some target is left.
        evaluate(id, it->second);
        if (!m_targets.empty() && !m_pollTimer.isActive()) {
            m_pollTimer.start();
        }
    }

private:
    struct Request {
        QPointer<QObject> context;
        bool live = false;
        std::shared_ptr<std::function<void(Outcome&&)>> deliver;
        QMetaObject::Connection destroyedConnection;
    };

    // Turns an exception from the engine into an Internal error, so that a failed read reaches the
    // callback as an outcome instead of escaping into the caller.
    template <typename T, typename F> Result<T> guarded(F&& run) {
        try {
            return run();
        } catch (const std::exception& e) {
            return Error{ErrorCode::Internal, QString::fromUtf8(e.what())};
        }
    }

    // Queues an outcome for its request. endsStream: a live request delivers
    // nothing after it.
    void deliver(quint64 id, Outcome outcome, bool endsStream = false) {
        // The dispatcher is the context of the queued call: when it is destroyed, Qt discards what
        // is still waiting, so the captured pointer to this object is never used too late.
        QMetaObject::invokeMethod(
            &m_dispatcher,
            [this, id, endsStream, outcome = std::move(outcome)]() mutable {
                dispatch(id, std::move(outcome), endsStream);
            },
            Qt::QueuedConnection);
    }

    void dispatch(quint64 id, Outcome&& outcome, bool endsStream) {
        auto it = m_requests.find(id);
        if (it == m_requests.end()) {
            return; // cancelled
        }
        // A request made with a null context ends here as well, without its callback being called.
        if (!it->second.context) {
            cancel(id); // context gone
            return;
        }
        // Keep the callback alive while it runs: it may cancel its own stream.
        const auto callback = it->second.deliver;
        // A finished request is removed before its callback runs, so the callback may start new
        // requests or cancel this one without disturbing the map.
        if (!it->second.live || endsStream) {
            QObject::disconnect(it->second.destroyedConnection);
            m_requests.erase(it);
        }
        (*callback)(std::move(outcome));
    }

    void pollExternal() {
        if (m_targets.empty()) {
            m_pollTimer.stop(); // the last stream ended with a failure
        }
        ExternalChanges changes;
        try {
            changes = m_engine->takeExternalChanges();
        } catch (const std::exception& e) {
            qCWarning(lcDocumentStore)
                << "Looking for other processes' commits failed:" << e.what();
            // The streams keep their last results, and the next tick or commit looks again.
            return;
        }
        if (changes.isEmpty()) {
            return;
        }
        // The ids are gathered first because evaluating a target can erase it from the map being
        // walked.
        std::vector<quint64> affected;
        for (const auto& [id, target] : m_targets) {
            if (changes.everything || touchedExternally(target, changes.collectionPaths)) {
                affected.push_back(id);
            }
        }
        evaluateAll(affected);
    }

    // Other processes' commits are known only by collection path, so this test is coarser than
    // effectOf. A stream on "tracks/t1/markers" is run again after a change anywhere in that
    // collection or in "tracks", since the parent document may decide what is readable. The
    // signature then keeps unchanged results from being delivered.
    static bool touchedExternally(const LiveTarget& target, const QSet<QString>& collections) {
        if (target.query) {
            const Query& q = *target.query;
            if (q.isCollectionGroup()) {
                for (const QString& path : collections) {
                    if (collectionIdOf(path) == q.collectionId()) {
                        return true;
                    }
                }
                return false;
            }
            if (collections.contains(q.collection()->path())) {
                return true;
            }
            const auto parent = q.collection()->parent();
            return parent && collections.contains(parent->parent().path());
        }
        const CollectionReference parent = target.document->parent();
        if (collections.contains(parent.path())) {
            return true;
        }
        const auto grandParent = parent.parent();
        return grandParent && collections.contains(grandParent->parent().path());
    }

    enum class Effect { None, Rerun, Apply };

    // How a change of this process's commit concerns a live target: not at
    // all; through the access rules or a document stream (run it again); or
    // as a document that was or now is in a query's result (apply it).
    static Effect effectOf(const LiveTarget& target, const DocumentChange& change) {
        if (target.document) {
            if (*target.document == change.reference) {
                return Effect::Rerun;
            }
            // A marker's readability follows its track.
            const auto track = target.document->parent().parent();
            return track && *track == change.reference ? Effect::Rerun : Effect::None;
        }
        const Query& q = *target.query;
        const bool sameCollection = q.isCollectionGroup()
                                        ? collectionIdOf(change.collectionPath) == q.collectionId()
                                        : change.collectionPath == q.collection()->path();
        if (sameCollection) {
            // The data before the change counts too: a document that matched and no longer does
            // has to leave the result.
            const bool matters = (change.before && matchesFilters(*change.before, q.filters())) ||
                                 matchesFilters(change.after, q.filters());
            return matters ? Effect::Apply : Effect::None;
        }
        // For a query on "tracks/t1/markers", a change to the document "tracks/t1" may alter what
        // the user can read, which only a new run can tell. Group queries have no single parent
        // and are not affected this way.
        const auto parent = q.collection() ? q.collection()->parent() : std::nullopt;
        return parent && *parent == change.reference ? Effect::Rerun : Effect::None;
    }

    void reevaluate(const std::vector<DocumentChange>& changes) {
        std::vector<quint64> rerun;
        // Points into the caller's list of changes, which must live until the last one has been
        // applied.
        std::vector<std::pair<quint64, std::vector<const DocumentChange*>>> apply;
        for (const auto& [id, target] : m_targets) {
            std::vector<const DocumentChange*> relevant;
            bool again = false;
            for (const DocumentChange& change : changes) {
                const Effect effect = effectOf(target, change);
                again = again || effect == Effect::Rerun;
                if (effect == Effect::Apply) {
                    relevant.push_back(&change);
                }
            }
            // A limited result cannot be kept up from the changes alone: a
            // document leaving it lets another one in.
            const bool incremental = target.query && target.result && !target.query->limitCount();
            // One change that needs a new run outweighs all that could be applied, because the run
            // reads the committed state and covers them too.
            if (again || (!relevant.empty() && !incremental)) {
                rerun.push_back(id);
            } else if (!relevant.empty()) {
                apply.emplace_back(id, std::move(relevant));
            }
        }
        evaluateAll(rerun);
        for (auto& [id, relevant] : apply) {
            // Looked up again because the reruns just before may have erased targets.
            auto it = m_targets.find(id);
            if (it != m_targets.end()) {
                applyChanges(id, it->second, relevant);
            }
        }
    }

    // Brings a live query's result up to date from the changed documents'
    // data: each leaves the list, and enters it at its place when it matches.
    void applyChanges(quint64 id,
                      LiveTarget& target,
                      const std::vector<const DocumentChange*>& relevant) {
        ++m_evaluations;
        const Query& query = *target.query;
        std::vector<DocumentSnapshot>& documents = target.result->documents;
        for (const DocumentChange* change : relevant) {
            const auto old =
                std::find_if(documents.begin(), documents.end(), [&](const DocumentSnapshot& doc) {
                    return doc.reference == change->reference;
                });
            // Taking the old entry out first prevents a duplicate and keeps the list sorted for
            // the search below, even when the document's order field has changed.
            if (old != documents.end()) {
                documents.erase(old);
            }
            // A document without the order field has no place in an ordered result, and comparing
            // it would dereference a null lookup.
            if (!matchesFilters(change->after, query.filters()) ||
                (query.orderField() && !lookupField(change->after, *query.orderField()))) {
                continue;
            }
            DocumentSnapshot snapshot{
                change->reference, change->after, change->createTime, change->updateTime};
            // Finds the place by binary search, which relies on the list already being in
            // sortsBefore order. With order values 1, 3 and 5, a document with 4 goes in before
            // the 5.
            const auto at =
                std::upper_bound(documents.begin(),
                                 documents.end(),
                                 snapshot,
                                 [&](const DocumentSnapshot& a, const DocumentSnapshot& b) {
                                     return sortsBefore(query, a, b);
                                 });
            documents.insert(at, std::move(snapshot));
        }
        Signature signature = signatureOf(*target.result);
        // The list can come out as it was, for instance when a changed document matches the
        // filters but lacks the order field and was not in the list.
        if (signature == target.last) {
            return;
        }
        target.last = std::move(signature);
        deliver(id, Result<QuerySnapshot>(*target.result));
    }

    void evaluateAll(const std::vector<quint64>& ids) {
        for (quint64 id : ids) {
            auto it = m_targets.find(id);
            // An id may have lost its target since the list was made; it is then passed over.
            if (it != m_targets.end()) {
                evaluate(id, it->second);
            }
        }
    }

    // Runs a live target and queues its result if it changed. A failure
    // (other than a missing document) ends the stream.
    void evaluate(quint64 id, LiveTarget& target) {
        ++m_evaluations;
        if (target.query) {
            auto result = guarded<QuerySnapshot>(
                [&] { return m_engine->runQuery(*target.query, target.uid); });
            if (!result) {
                // This destroys what the target reference refers to, so only local values are used
                // from here on. The request itself stays until dispatch has handed over the
                // failure.
                m_targets.erase(id);
                deliver(id, std::move(result), true);
                return;
            }
            Signature signature = signatureOf(*result);
            if (target.delivered && signature == target.last) {
                return;
            }
            target.delivered = true;
            target.last = std::move(signature);
            // Copied before the result is moved into the queue; later commits are applied to this
            // copy.
            target.result = *result;
            deliver(id, std::move(result));
            return;
        }
        auto result = guarded<DocumentSnapshot>(
            [&] { return m_engine->getDocument(*target.document, target.uid); });
        // A missing document is a state of the stream rather than its end, so the target stays and
        // can deliver the document once it exists.
        if (!result && result.error().code != ErrorCode::NotFound) {
            m_targets.erase(id);
            deliver(id, std::move(result), true);
            return;
        }
        // Stays empty for a missing document. Going from present to missing therefore changes the
        // signature and delivers not-found once; further runs that still find nothing are silent.
        Signature signature;
        if (result) {
            signature.emplace_back(result->reference.path(), result->updateTime.microseconds());
        }
        if (target.delivered && signature == target.last) {
            return;
        }
        target.delivered = true;
        target.last = std::move(signature);
        deliver(id, std::move(result));
    }

    // Declared first and so destroyed last: the timer and the context connections that use it are
    // gone by then.
    QObject m_dispatcher;
    QTimer m_pollTimer;
    UidProvider m_uid;
    quint64 m_nextId = 1;
    // Counts engine runs for live targets as well as results patched in memory, whether or not
    // anything was delivered.
    quint64 m_evaluations = 0;
    std::unordered_map<quint64, Request> m_requests;
    std::unique_ptr<StoreEngine> m_engine;
    // Ordered by id, so streams are evaluated in the order they were opened. References to entries
    // stay valid while others are added or erased.
    std::map<quint64, LiveTarget> m_targets;
};

Result<std::unique_ptr<EmbeddedDocumentStore>>
EmbeddedDocumentStore::open(const QString& path, UidProvider currentUid, Options options) {
    auto engine = StoreEngine::open(path, options.commitObservers);
    if (!engine) {
        return engine.error();
    }
    (*engine)->setEnforceRules(options.enforceRules);
    // The rules setting is applied to the engine before this, so no read or write can run without
    // it.
    auto impl = std::make_shared<Impl>(std::move(engine).value(), std::move(currentUid), options);
    return std::unique_ptr<EmbeddedDocumentStore>(new EmbeddedDocumentStore(std::move(impl)));
}

EmbeddedDocumentStore::EmbeddedDocumentStore(std::shared_ptr<Impl> impl)
    : m_impl(std::move(impl)) {}

// Results still queued at this point are discarded together with the dispatcher, and their
// callbacks are never called.
EmbeddedDocumentStore::~EmbeddedDocumentStore() = default;

const QString& EmbeddedDocumentStore::path() const {
    return m_impl->path();
}

quint64 EmbeddedDocumentStore::liveEvaluationCount() const {
    return m_impl->evaluations();
}

void EmbeddedDocumentStore::getDocument(const DocumentReference& reference,
                                        QObject* context,
                                        Callback<DocumentSnapshot> callback) {
    m_impl->runGet(m_impl->addRequest(context, std::move(callback), false), reference);
}

Subscription EmbeddedDocumentStore::watchDocument(const DocumentReference& reference,
                                                  QObject* context,
                                                  Callback<DocumentSnapshot> callback) {
    // The request has to exist first: registering the target already runs it and queues the first
    // result under this id. If that run fails, the subscription is still returned and the failure
    // arrives through the callback.
    const quint64 id = m_impl->addRequest(context, std::move(callback), true);
    LiveTarget target;
    target.document = reference;
    m_impl->registerTarget(id, std::move(target));
    return m_impl->subscription(id);
}

void EmbeddedDocumentStore::runQuery(const Query& query,
                                     QObject* context,
                                     Callback<QuerySnapshot> callback) {
    m_impl->runQuery(m_impl->addRequest(context, std::move(callback), false), query);
}

Subscription EmbeddedDocumentStore::watchQuery(const Query& query,
                                               QObject* context,
                                               Callback<QuerySnapshot> callback) {
    const quint64 id = m_impl->addRequest(context, std::move(callback), true);
    LiveTarget target;
    target.query = query;
    m_impl->registerTarget(id, std::move(target));
    return m_impl->subscription(id);
}

void EmbeddedDocumentStore::commit(WriteBatch batch, QObject* context, StatusCallback callback) {
    m_impl->runCommit(m_impl->addRequest<Done>(context, std::move(callback), false),
                      std::move(batch));
}

} // namespace tc
