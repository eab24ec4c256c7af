// The queue of CachedDocumentStore: a commit applied to the cache and
// queued, the batches sent in order one at a time, and what the service's
// answer does to the cache.

#include "hosted/offline/cached_document_store_impl.h"

namespace tc::hosted::offline {

// Tells the caller of a batch how it went, at most once, as the waiter leaves the map before its
// callback is posted. A batch has no waiter when it was queued while offline, was loaded at the
// start, or had its caller answered when the connection failed.
void CachedDocumentStore::Impl::answerWaiter(qint64 seq, const Status& status) {
    auto it = waiters.find(seq);
    if (it == waiters.end())
        return;
    Waiter waiter = std::move(it->second);
    waiters.erase(it);
    if (waiter.context && waiter.callback)
        post(waiter.context, [waiter, status] { waiter.callback(status); });
}

// Sends the head of the queue if nothing is under way, and otherwise does nothing, so it may be
// called whenever the queue could have moved. One batch at a time keeps the order in which the
// writes were made.
void CachedDocumentStore::Impl::pump() {
    if (sending || !cache || cache->pending().empty() || retryTimer.isActive())
        return;
    // A copy taken before markSent() sets the flag, so `maybeSent` tells of earlier attempts only:
    // true means that the service may already have applied this batch.
    const LocalCache::Pending head = cache->pending().front();
    const bool mayHaveBeenSent = head.maybeSent;
    // Stored before the request goes out. If the program stops between the two, the next start
    // knows that the batch may have arrived. When the mark cannot be stored, nothing is sent.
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

void CachedDocumentStore::Impl::answered(qint64 seq,
                                         const std::vector<WriteBatch::Write>& writes,
                                         const Status& status,
                                         const std::map<QString, Timestamp>& times) {
    sending = false;
    // The answer counts only for the batch still at the head, because confirm() and refuse() take
    // off whichever batch is first.
    if (!cache || cache->pending().empty() || cache->pending().front().seq != seq)
        return;
    if (status) {
        std::vector<DocumentChange> changes;
        std::vector<DocumentReference> refetch;
        // The cache is settled before anything else: the changes come from it, and startDeferred()
        // finds documents that are no longer only here. pump() comes last and sends the next
        // batch.
        if (Status s = cache->confirm(times, &changes, &refetch); !s)
            qCWarning(lcOffline).noquote() << s.error().message;
        backoff.reset();
        setOffline(false);
        changed(changes);
        pendingChanged();
        answerWaiter(seq, Done{});
        for (const DocumentReference& reference : refetch)
            refresh(reference);
        startDeferred();
        pump();
        return;
    }
    // For these errors the batch stays at the head, marked as sent, and is neither confirmed nor
    // refused.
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
    // The batch leaves the queue here, so that the ones behind it are not held up. `known`
    // receives the service's data of its documents for the bar.
    if (Status s = cache->refuse(&changes, &known); !s)
        qCWarning(lcOffline).noquote() << s.error().message;
    changed(changes);
    pendingChanged();
    showBar(writes, known, status.error());
    answerWaiter(seq, status);
    startDeferred();
    pump();
}

// Reads a document again after a confirmed write guessed its server
// times.
void CachedDocumentStore::Impl::refresh(const DocumentReference& reference) {
    std::weak_ptr<Impl> weak = weak_from_this();
    remote.getDocument(reference, &owner, [weak, gen = generation](Result<DocumentSnapshot> doc) {
        auto self = weak.lock();
        // A failed read is ignored, and the guessed times stay until a later answer replaces them.
        if (!self || gen != self->generation || !doc)
            return;
        self->keep({versionOf(*doc)});
    });
}

void CachedDocumentStore::Impl::commit(WriteBatch batch,
                                       QObject* context,
                                       StatusCallback callback) {
    std::vector<WriteBatch::Write> writes = batch.takeWrites();
    if (writes.empty()) {
        post(context, [callback = std::move(callback)] { callback(Done{}); });
        return;
    }
    std::vector<DocumentChange> changes;
    // When the cache cannot take the batch, nothing was queued and nothing will be sent, so the
    // caller gets the error itself.
    if (Status s = cache->commit(writes, &changes); !s) {
        showBar(writes, {}, s.error());
        post(context, [callback = std::move(callback), s] { callback(s); });
        return;
    }
    changed(changes);
    pendingChanged();
    // The batch just committed is at the back of the queue. Its seq links the waiter to the answer
    // that answered() will get.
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

void CachedDocumentStore::commit(WriteBatch batch, QObject* context, StatusCallback callback) {
    if (!d->cache) {
        d->remote.commit(std::move(batch), context, std::move(callback));
        return;
    }
    d->commit(std::move(batch), context, std::move(callback));
}

} // namespace tc::hosted::offline
