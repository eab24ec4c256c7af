#pragma once

#include "core/app/message_sink.h"
#include "core/store/document_store.h"
#include "core/store/write_batch.h"
#include "hosted/store/store_requests.h"
#include "hosted/store/unsaved_writes.h"

#include <QJsonArray>

#include <list>
#include <map>
#include <memory>
#include <vector>

namespace tc::hosted {

// The commits of the hosted store, after the checks that need no answer.
//
// Order: a commit waits until every earlier commit that writes one of its
// documents has finished, retries included, so that a retry never lands
// after a later write of the same document (the service applies requests in
// the order they arrive, and several connections may be open).
//
// Retries (store_retry.h): a commit the service did not take (refused for
// load or contention, or never sent) is sent again as it is. A commit that
// may have been applied before its answer was lost is never sent blindly:
// the store reads its documents and, when the batch would change nothing
// now (server times aside), counts it as applied; otherwise it sends the
// batch again on the condition that each document is still as just read (its
// update time, or missing), so it can apply at most once. A failed condition
// means a document changed meanwhile and is read again. The last failure
// goes to the caller when the attempts are used up or the signed-in user
// changed.
//
// Every commit that finally fails is shown through the message sink, when
// one is set, naming what was not saved (unsaved_writes.h), before the
// caller hears of it.
class StoreCommits {
public:
    using Writes = std::vector<WriteBatch::Write>;

    explicit StoreCommits(StoreRequests& requests) : m_requests(requests) {}
    StoreCommits(const StoreCommits&) = delete;
    StoreCommits& operator=(const StoreCommits&) = delete;

    void setMessageSink(MessageSink* sink) { m_messages = sink; }
    // The names of documents read lately, to name a write that fails.
    DocumentNames& names() { return m_names; }

    // writes have passed validateWrite and the limits as far as they go
    // alone; restWrites are their REST forms, in the same order.
    void commit(Writes writes,
                QJsonArray restWrites,
                QObject* context,
                DocumentStore::StatusCallback callback);

    // A queued batch's answer: the outcome and, on success, each written
    // document's update time on the service.
    using Answered = std::function<void(Status, std::map<QString, Timestamp>)>;

    // As commit, for a batch of a queue of pending writes that says itself
    // what was not saved (nothing is shown here). mayHaveBeenSent: an
    // earlier send of the batch may have been applied (before a restart, or
    // an attempt given up): the documents are read first, as after a lost
    // answer, so that the batch applies at most once.
    void commitQueued(Writes writes,
                      QJsonArray restWrites,
                      bool mayHaveBeenSent,
                      QObject* context,
                      Answered answered);

    // A batch refused before anything was sent: shown and answered as a
    // commit that failed.
    void refuse(const Writes& writes,
                const Error& failure,
                QObject* context,
                DocumentStore::StatusCallback callback);

private:
    struct Job;
    struct Stored;
    void startReady();
    void prepare(const std::shared_ptr<Job>& job);
    void attempt(const std::shared_ptr<Job>& job, const std::map<QString, Stored>* condition);
    void check(const std::shared_ptr<Job>& job, Error failure);
    void retryLater(const std::shared_ptr<Job>& job,
                    const Result<HttpReply>& reply,
                    std::function<void()> next);
    void finish(const std::shared_ptr<Job>& job, Status status);
    void add(const std::shared_ptr<Job>& job);
    void readDocuments(const std::shared_ptr<Job>& job,
                       const QStringList& paths,
                       std::function<void(std::optional<std::map<QString, Stored>>)> done);

    StoreRequests& m_requests;
    MessageSink* m_messages = nullptr;
    DocumentNames m_names;
    std::list<std::shared_ptr<Job>> m_jobs; // in the order they were asked for
};

// Checks every write's resulting document against the limits
// (document_limits.h), applying the batch in order to what is known of the
// stored documents (an unknown document counts as empty).
Status checkCommitLimits(const std::vector<WriteBatch::Write>& writes,
                         std::map<QString, ValueMap> known);

// The batch would change nothing if applied to the stored documents (by
// path; a missing one is absent), the times of its server timestamps taken
// as those stored: it has been applied, or needs not be.
bool batchIsApplied(const std::vector<WriteBatch::Write>& writes,
                    const std::map<QString, std::optional<ValueMap>>& stored);

} // namespace tc::hosted
