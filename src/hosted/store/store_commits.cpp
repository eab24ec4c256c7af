/*
 * Sends batches of writes to the document database and settles whether each was applied when the
 * answer leaves that open. A batch becomes a job in m_jobs and waits there until no earlier job
 * touches one of its documents. It then passes through prepare, which reads what it must, and
 * attempt, which sends the commit. After an unclear answer, check reads the documents and either
 * ends the job or sends it again under a condition. Every job leaves through finish, which reports
 * the result and starts the jobs that were waiting.
 */
#include "hosted/store/store_commits.h"

#include "core/store/document_limits.h"
#include "core/store/field_paths.h"
#include "core/store/write_transforms.h"
#include "hosted/store/unsaved_writes.h"
#include "hosted/store/value_codec.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <set>

namespace tc::hosted {

namespace {

// Longer than the usual bar: something the user did is lost.
constexpr std::chrono::milliseconds kUnsavedBarDuration{6000};

QByteArray jsonBody(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The paths (as segments) of the server timestamps a write sets.
void serverTimestampsIn(const ValueMap& data,
                        const QStringList& prefix,
                        std::vector<QStringList>& out) {
    for (const auto& [key, value] : data) {
        const QStringList path = prefix + QStringList{key};
        if (value.is(Value::Type::ServerTimestamp))
            out.push_back(path);
        else if (value.is(Value::Type::Map))
            serverTimestampsIn(value.toMap(), path, out);
    }
}

// In an update the top-level keys are dotted paths and need splitting; below them, and in a set, a
// key is a single segment. A key that does not split is passed over.
std::vector<QStringList> serverTimestampsOf(const WriteBatch::Write& write) {
    std::vector<QStringList> out;
    if (write.kind == WriteBatch::Write::Kind::Set) {
        serverTimestampsIn(write.data, {}, out);
        return out;
    }
    for (const auto& [key, value] : write.data) {
        const auto path = splitFieldPath(key);
        if (!path)
            continue;
        if (value.is(Value::Type::ServerTimestamp))
            out.push_back(*path);
        else if (value.is(Value::Type::Map))
            serverTimestampsIn(value.toMap(), *path, out);
    }
    return out;
}

// Returns a pointer into data, so data must outlive it. It is null when a segment is missing, when
// the path leads through something that is not a map, and for an empty path.
const Value* valueAt(const ValueMap& data, const QStringList& path) {
    const ValueMap* map = &data;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const Value* value = map->find(path[i]);
        if (!value || i + 1 == path.size())
            return value;
        if (!value->is(Value::Type::Map))
            return nullptr;
        map = &value->toMap();
    }
    return nullptr;
}

} // namespace

// Replays the batch on the known documents and checks each document after each write. The result
// goes back into known, so a later write to the same path builds on the earlier one: after a set
// of {a: 1}, an update of b is measured as {a: 1, b: ...}. A document that is not in known starts
// empty, and then just what the writes put there is measured.
Status checkCommitLimits(const std::vector<WriteBatch::Write>& writes,
                         std::map<QString, ValueMap> known) {
    const Timestamp now = Timestamp::now();
    for (const WriteBatch::Write& write : writes) {
        const QString& path = write.reference.path();
        ValueMap after;
        if (write.kind == WriteBatch::Write::Kind::Set) {
            after = applySet(write.data, now);
        } else {
            const auto found = known.find(path);
            after = applyUpdate(found == known.end() ? ValueMap{} : found->second, write.data, now);
        }
        if (Status s = document_limits::check(write.reference, after); !s)
            return s;
        known[path] = std::move(after);
    }
    return Done{};
}

// Replays the batch on the documents as stored and calls it applied if that changes nothing. The
// comparison waits for the last write, because a document may be written twice: with a set of {n:
// 1} and an update to {n: 2}, a stored {n: 2} becomes {n: 1}, then {n: 2} again, and matches. A
// stored {n: 3} ends as {n: 2} and does not.
bool batchIsApplied(const std::vector<WriteBatch::Write>& writes,
                    const std::map<QString, std::optional<ValueMap>>& stored) {
    // One server time for the whole commit: the one a stored document holds
    // where the batch puts a server timestamp.
    Timestamp commitTime;
    bool hasServerTime = false;
    bool foundServerTime = false;
    for (const WriteBatch::Write& write : writes) {
        for (const QStringList& path : serverTimestampsOf(write)) {
            hasServerTime = true;
            const auto doc = stored.find(write.reference.path());
            if (foundServerTime || doc == stored.end() || !doc->second)
                continue;
            if (const Value* value = valueAt(*doc->second, path);
                value && value->is(Value::Type::Timestamp)) {
                commitTime = value->toTimestamp();
                foundServerTime = true;
            }
        }
    }
    // The batch sets a server timestamp, but no stored document has a timestamp in such a place,
    // so it cannot have been applied. Without this return the replay would run with a commitTime
    // that was never set.
    if (hasServerTime && !foundServerTime)
        return false;

    std::map<QString, std::optional<ValueMap>> after = stored;
    for (const WriteBatch::Write& write : writes) {
        const auto doc = after.find(write.reference.path());
        if (doc == after.end())
            return false;
        // A set on a missing document gives it data, which differs from stored in the end; an
        // update of a missing document cannot have been applied and returns at once.
        if (write.kind == WriteBatch::Write::Kind::Set) {
            doc->second = applySet(write.data, commitTime);
        } else {
            if (!doc->second)
                return false;
            doc->second = applyUpdate(*doc->second, write.data, commitTime);
        }
    }
    return after == stored;
}

// A document as last read: its data and update time in the service's own
// form, or missing (no data).
struct StoreCommits::Stored {
    std::optional<ValueMap> data;
    // Kept as the text that was read, because attempt sends it back as a precondition and it must
    // name exactly the same version.
    QString updateTime;
};

// One batch on its way from add to finish. The list and the pending callbacks share its ownership,
// so it outlives its removal from m_jobs. The entries of writes and restWrites belong together by
// index: attempt and the reading of the update times rely on it.
struct StoreCommits::Job {
    Writes writes;
    QJsonArray restWrites;
    QPointer<QObject> context;
    DocumentStore::StatusCallback callback;
    std::set<QString> paths;
    QStringList orderedPaths; // in the order of their first write
    // Set by startReady and not cleared again: a job that has started stays in the list, and keeps
    // its documents busy, until finish takes it out.
    bool running = false;
    Backoff backoff;
    // The user generation when the batch came in. Once the current one differs, the batch is not
    // sent again.
    quint64 user = 0;
    // Counts the commits sent, the first included; reads do not count. With writeAttempts at 3,
    // the third commit is the last.
    int sends = 0;
    // When set, the next send requires every document to be as read here.
    std::optional<std::map<QString, Stored>> condition;
    // What the store read of the documents, to name them if all fails.
    std::map<QString, ValueMap> known;
    // A queued batch: answered with the update times, shown by its queue,
    // and perhaps applied already by an earlier send.
    Answered answered;
    bool checkFirst = false;
    std::map<QString, Timestamp> updateTimes;
};

void StoreCommits::commit(Writes writes,
                          QJsonArray restWrites,
                          QObject* context,
                          DocumentStore::StatusCallback callback) {
    // The initializers go by position, here and in commitQueued, so a field added to or moved in
    // Job has to be matched in both lists.
    auto job = std::make_shared<Job>(Job{std::move(writes),
                                         std::move(restWrites),
                                         context,
                                         std::move(callback),
                                         {},
                                         {},
                                         false,
                                         m_requests.newBackoff(),
                                         m_requests.userGeneration(),
                                         0,
                                         std::nullopt,
                                         {},
                                         {},
                                         false,
                                         {}});
    add(job);
}

// Differs from commit in how it ends and how it may begin: finish hands the update times to
// answered and shows no bar, and a batch that may have been sent is checked before it is sent.
void StoreCommits::commitQueued(Writes writes,
                                QJsonArray restWrites,
                                bool mayHaveBeenSent,
                                QObject* context,
                                Answered answered) {
    auto job = std::make_shared<Job>(Job{std::move(writes),
                                         std::move(restWrites),
                                         context,
                                         {},
                                         {},
                                         {},
                                         false,
                                         m_requests.newBackoff(),
                                         m_requests.userGeneration(),
                                         0,
                                         std::nullopt,
                                         {},
                                         {},
                                         false,
                                         {}});
    job->answered = std::move(answered);
    job->checkFirst = mayHaveBeenSent;
    add(job);
}

// The paths must be complete before startReady runs, since they alone decide whether the job has
// to wait.
void StoreCommits::add(const std::shared_ptr<Job>& job) {
    for (const WriteBatch::Write& write : job->writes) {
        if (job->paths.insert(write.reference.path()).second)
            job->orderedPaths << write.reference.path();
    }
    m_jobs.push_back(job);
    startReady();
}

// Reports a batch that does not become a job. The bar's text is composed at once, and the posted
// function holds copies of what it needs, so it does not depend on this object.
void StoreCommits::refuse(const Writes& writes,
                          const Error& failure,
                          QObject* context,
                          DocumentStore::StatusCallback callback) {
    if (m_messages) {
        std::map<QString, ValueMap> known;
        m_names.addNames(known, writes);
        MessageSink::SnackBar bar;
        bar.text = unsavedMessage(writes, known, failure);
        bar.duration = kUnsavedBarDuration;
        MessageSink* messages = m_messages;
        postTo(m_requests.owner(), [messages, bar] { messages->showSnackBar(bar); });
    }
    postTo(context, [callback = std::move(callback), failure] { callback(failure); });
}

// Starts each job that shares no document with an earlier one. With jobs on {x}, {x, y}, {y} and
// {z}, the first and the last start. The third waits although nothing is writing y yet, because
// the second is ahead of it; that keeps the writes to a document in the order they were added.
void StoreCommits::startReady() {
    std::set<QString> busy;
    std::vector<std::shared_ptr<Job>> ready;
    for (const auto& job : m_jobs) {
        const bool blocked = std::any_of(job->paths.begin(),
                                         job->paths.end(),
                                         [&busy](const QString& path) { return busy.count(path); });
        if (!job->running && !blocked) {
            // Marked here and prepared after the loop: finish changes m_jobs and calls startReady
            // again, which must neither disturb this iteration nor start the same job twice.
            job->running = true;
            ready.push_back(job);
        }
        busy.insert(job->paths.begin(), job->paths.end());
    }
    for (const auto& job : ready)
        prepare(job);
}

// Hands done either an entry for every path asked for or nothing at all. The documents found also
// go into job->known as they are decoded, so some may be there even when done gets nothing.
void StoreCommits::readDocuments(
    const std::shared_ptr<Job>& job,
    const QStringList& paths,
    std::function<void(std::optional<std::map<QString, Stored>>)> done) {
    QJsonArray names;
    for (const QString& path : paths)
        names.append(rest::documentName(m_requests.database(), path));
    m_requests.sendRead(
        QByteArrayLiteral("POST"),
        m_requests.documentsUrl({}, QStringLiteral(":batchGet")),
        jsonBody({{QStringLiteral("documents"), names}}),
        [this, job, paths, done = std::move(done)](Result<HttpReply> reply) {
            if (!reply || !reply->success()) {
                done(std::nullopt);
                return;
            }
            std::map<QString, Stored> read;
            for (const QJsonValue& element : reply->json().array()) {
                const QJsonObject object = element.toObject();
                if (object.contains(QStringLiteral("missing"))) {
                    // A missing document gets an entry without data, which sets it apart from one
                    // the answer did not mention. It is not added to known.
                    if (auto path =
                            rest::pathOfName(object.value(QStringLiteral("missing")).toString()))
                        read[*path] = Stored{};
                    continue;
                }
                const QJsonObject found = object.value(QStringLiteral("found")).toObject();
                Result<DocumentSnapshot> doc = rest::decodeDocument(found);
                if (!doc) {
                    done(std::nullopt);
                    return;
                }
                job->known[doc->reference.path()] = doc->data;
                m_names.remember(doc->reference, doc->data);
                read[doc->reference.path()] =
                    Stored{doc->data, found.value(QStringLiteral("updateTime")).toString()};
            }
            // A path without an answer makes the whole read count as failed. Callers rely on this:
            // attempt looks up each written document in the condition with at(), which throws for
            // an absent key.
            for (const QString& path : paths) {
                if (!read.count(path)) {
                    done(std::nullopt);
                    return;
                }
            }
            done(std::move(read));
        });
}

void StoreCommits::prepare(const std::shared_ptr<Job>& job) {
    // The error given to check is what the caller receives if the documents cannot be read, as
    // this job has no failed send of its own to report.
    if (job->checkFirst) {
        // Sent before, perhaps applied: find out before sending again.
        check(job,
              Error{ErrorCode::Unavailable,
                    QStringLiteral("The document database could not be reached.")});
        return;
    }
    // An update's resulting document depends on the stored one: read the
    // documents whose first write here is an update, and check the limits
    // on what the batch leaves of them.
    QStringList toRead;
    std::set<QString> seen;
    for (const WriteBatch::Write& write : job->writes) {
        // The insertion succeeds just for the first write to a document. A set of x followed by an
        // update of x therefore reads nothing, because the update builds on what the set leaves.
        if (seen.insert(write.reference.path()).second &&
            write.kind == WriteBatch::Write::Kind::Update)
            toRead << write.reference.path();
    }
    if (toRead.isEmpty()) {
        attempt(job, nullptr);
        return;
    }
    readDocuments(job, toRead, [this, job](std::optional<std::map<QString, Stored>>) {
        // A read the user may not make leaves the documents unknown: the
        // commit is refused by the service then, or checked as far as the
        // writes go.
        if (Status s = checkCommitLimits(job->writes, job->known); !s) {
            finish(job, s);
            return;
        }
        attempt(job, nullptr);
    });
}

void StoreCommits::attempt(const std::shared_ptr<Job>& job,
                           const std::map<QString, Stored>* condition) {
    // A null condition leaves an earlier one in force, so a resend after NotApplied still carries
    // the condition that check established. The map is copied, as the caller's one does not live
    // until the answer.
    if (condition)
        job->condition = *condition;
    ++job->sends;
    QJsonArray writes = job->restWrites;
    if (job->condition) {
        std::set<QString> conditioned;
        for (qsizetype i = 0; i < writes.size(); ++i) {
            const WriteBatch::Write& write = job->writes[static_cast<size_t>(i)];
            if (!conditioned.insert(write.reference.path()).second)
                continue; // a later write sees the batch's own state
            const Stored& stored = job->condition->at(write.reference.path());
            QJsonObject rest = writes[i].toObject();
            // An existing document must still have the update time that was read; this replaces a
            // precondition the write already had. A missing one must still be missing for a set.
            // An update of a missing document goes out as it came, and the exists: true that
            // toRestWrite gives it makes the service refuse it.
            if (stored.data) {
                rest.insert(QStringLiteral("currentDocument"),
                            QJsonObject{{QStringLiteral("updateTime"), stored.updateTime}});
            } else if (write.kind == WriteBatch::Write::Kind::Set) {
                rest.insert(QStringLiteral("currentDocument"),
                            QJsonObject{{QStringLiteral("exists"), false}});
            }
            writes[i] = rest;
        }
    }
    // The commit is marked as not to be resent by the request layer, since a repeat could apply a
    // batch twice when just the answer was lost. Whether to send again is decided in the callback.
    m_requests.send(
        QByteArrayLiteral("POST"),
        m_requests.documentsUrl({}, QStringLiteral(":commit")),
        jsonBody({{QStringLiteral("writes"), writes}}),
        [this, job](Result<HttpReply> reply) {
            const StoreAttempt outcome = classifyAttempt(reply);
            if (outcome == StoreAttempt::Succeeded) {
                const QJsonArray results =
                    reply->json().object().value(QStringLiteral("writeResults")).toArray();
                // Results stand in the order of the writes, so a document written twice keeps the
                // time of its last result.
                for (qsizetype i = 0; i < results.size() && i < qsizetype(job->writes.size());
                     ++i) {
                    if (auto time = rest::decodeTimestamp(
                            results[i].toObject().value(QStringLiteral("updateTime")).toString()))
                        job->updateTimes[job->writes[size_t(i)].reference.path()] = *time;
                }
                finish(job, Done{});
                return;
            }
            const Error failure = failureOfAttempt(reply);
            const bool mayGoOn = job->sends < m_requests.retryPolicy().writeAttempts &&
                                 job->user == m_requests.userGeneration();
            // A condition that failed: a document changed since it was read,
            // perhaps by this very batch, sent earlier and answered late.
            const bool conditionFailed =
                job->condition && (failure.code == ErrorCode::FailedPrecondition ||
                                   failure.code == ErrorCode::AlreadyExists);
            // A final refusal ends the job unless it came from the condition: then the batch may
            // be in place already, and check finds out. With the sends used up or another user
            // signed in, the failure is reported whatever its kind.
            if (!mayGoOn || (outcome == StoreAttempt::Final && !conditionFailed)) {
                finish(job, failure);
                return;
            }
            // This outcome says the batch had no effect, so it can be sent again without reading.
            // The outcomes left after it are unclear or a failed condition, and go through check.
            if (outcome == StoreAttempt::NotApplied) {
                retryLater(job, reply, [this, job] { attempt(job, nullptr); });
                return;
            }
            retryLater(job, reply, [this, job, failure] { check(job, failure); });
        },
        /*mayBeResent=*/false);
}

// Decides what became of an earlier send. If the batch is in place the job succeeds, and otherwise
// it is sent again on condition that the documents are still as read here. Should the earlier send
// take effect between this read and the new commit, the condition fails and the next check finds
// the batch applied.
void StoreCommits::check(const std::shared_ptr<Job>& job, Error failure) {
    readDocuments(job,
                  job->orderedPaths,
                  [this, job, failure](std::optional<std::map<QString, Stored>> read) {
                      // Without the documents nothing tells whether the batch
                      // was applied: it is not sent again.
                      if (!read) {
                          finish(job, failure);
                          return;
                      }
                      std::map<QString, std::optional<ValueMap>> stored;
                      for (const auto& [path, doc] : *read)
                          stored[path] = doc.data;
                      if (batchIsApplied(job->writes, stored)) {
                          // The answer that carried the update times did not arrive, so they are
                          // taken from the documents just read.
                          for (const auto& [path, doc] : *read) {
                              if (auto time = rest::decodeTimestamp(doc.updateTime))
                                  job->updateTimes[path] = *time;
                          }
                          finish(job, Done{});
                          return;
                      }
                      attempt(job, &*read);
                  });
}

void StoreCommits::retryLater(const std::shared_ptr<Job>& job,
                              const Result<HttpReply>& reply,
                              std::function<void()> next) {
    // The timer is bound to the owner object, so next does not run once that is destroyed. The
    // failure is worked out now because reply is a reference that need not last until the timer
    // fires.
    QTimer::singleShot(m_requests.retryDelayMs(job->backoff, reply),
                       m_requests.owner(),
                       [this, job, failure = failureOfAttempt(reply), next = std::move(next)] {
                           // Another user signed in meanwhile: not on their behalf.
                           if (job->user != m_requests.userGeneration()) {
                               finish(job, failure);
                               return;
                           }
                           next();
                       });
}

void StoreCommits::finish(const std::shared_ptr<Job>& job, Status status) {
    // Removed before anyone is told: a callback that commits to the same document again gets to
    // startReady, where this job would still block it. The caller's pointer keeps the job alive
    // for the rest of the function.
    m_jobs.remove(job);
    if (job->answered) {
        // The answer is dropped when the context is gone, but the waiting jobs must start all the
        // same.
        if (job->context)
            job->answered(status, job->updateTimes);
        startReady();
        return;
    }
    if (!status && m_messages) {
        m_names.addNames(job->known, job->writes);
        MessageSink::SnackBar bar;
        bar.text = unsavedMessage(job->writes, job->known, status.error());
        bar.duration = kUnsavedBarDuration;
        m_messages->showSnackBar(bar);
    }
    // A failed batch has shown its bar by now, whether or not the context still exists to take the
    // status.
    if (job->context && job->callback)
        job->callback(status);
    startReady();
}

} // namespace tc::hosted
