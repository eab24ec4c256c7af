#pragma once

#include "core/store/commit_observer.h"
#include "core/store/document_store.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tc {

// The document store on a local SQLite database file: the app's default
// backend. The identity service may keep its own tables in the same file; the
// store's tables are all named "docstore_..." (see store_engine.h for the
// layout, index_catalogue.h for the indexes, access_rules.h for the rules).
//
// Threading: the SQLite work of a call runs inside the call, on the caller's
// thread (where the store was opened and where every context must live); the
// result is then queued to a dispatcher object on that thread, so callbacks
// always run later, from the event loop, and only if their context still
// exists and their request or stream has not been cancelled. Working on the
// caller's thread keeps the order of calls (a query after a commit sees it),
// needs no locks, and costs no thread wake-ups, which on a busy two-core
// machine take milliseconds each. The price: a call blocks its thread for its
// own SQLite time (a query of a 200-track playlist well under a millisecond,
// a 10,000-write batch about 0.3 s; see docs/architecture.md). The one other
// thread, owned by the storage engine, copies the WAL back into the database
// file (checkpoints), so that commits never wait for those syncs.
//
// Live streams: after each commit the store re-evaluates only the live
// queries that a changed document could affect (same collection, and the
// document's data before or after the commit matches the query's filters; a
// markers query also when its track changes, since the access rules read the
// track) and live documents of changed paths. A stream is delivered the whole
// new result only when the list of documents or an update time differs from
// the last delivery; the first result is always delivered.
//
// Other processes on the same file: every commit records the collection
// paths it touched in a small change log table. While live streams are open
// a timer polls PRAGMA data_version every pollIntervalMs (200 ms by
// default, so a foreign commit reaches listeners well within a second), reads
// the log entries it has not seen, and re-evaluates the streams on those
// collections. If the log was pruned past its position it re-evaluates all.
//
// A stored document that does not decode (damaged, or written by older code
// beyond the limits reads accept) is left out of query results and fails a
// read with data-loss; a set over it is judged by the access rules on the
// fields they read of a stored document (owner, lists, maker, required
// fields), read from its bytes alone (rule_fields.h), so that its owner can
// overwrite it.
//
// Access rules are checked for the signed-in user that currentUid() names at
// the moment of each call; a live stream keeps the user it was opened with
// (the app closes its streams on sign-out).
class EmbeddedDocumentStore final : public DocumentStore {
public:
    // The signed-in user's uid, or none. Called inside each call.
    using UidProvider = std::function<std::optional<QString>()>;

    struct Options {
        int pollIntervalMs = 200;
        // Kept in step with the documents inside every commit (the search
        // index); see CommitObserver.
        std::vector<std::shared_ptr<CommitObserver>> commitObservers;
        // Off only in tests that put documents in place as older code or an
        // administrator wrote them (the rules would refuse them now); the app
        // always enforces the access rules.
        bool enforceRules = true;
    };

    // Opens or creates the database file (the app passes
    // <data dir>/tunecrate.db). Fails, naming the file and without changing
    // it, when the file is damaged or not a database (data-loss), was written
    // by a newer version (failed-precondition), has lost the tables that
    // hold its documents (data-loss), or cannot be opened or written
    // (unavailable). Tables and indexes that the documents give (index
    // entries, search index) are built again when missing.
    static Result<std::unique_ptr<EmbeddedDocumentStore>>
    open(const QString& path, UidProvider currentUid, Options options);
    static Result<std::unique_ptr<EmbeddedDocumentStore>> open(const QString& path,
                                                               UidProvider currentUid) {
        return open(path, std::move(currentUid), Options{});
    }

    // Closes the file. Callbacks not yet delivered are dropped (their
    // commits have been made).
    ~EmbeddedDocumentStore() override;

    const QString& path() const;

    void getDocument(const DocumentReference& reference,
                     QObject* context,
                     Callback<DocumentSnapshot> callback) override;
    Subscription watchDocument(const DocumentReference& reference,
                               QObject* context,
                               Callback<DocumentSnapshot> callback) override;
    void runQuery(const Query& query, QObject* context, Callback<QuerySnapshot> callback) override;
    Subscription
    watchQuery(const Query& query, QObject* context, Callback<QuerySnapshot> callback) override;
    void commit(WriteBatch batch, QObject* context, StatusCallback callback) override;

    // How many times live streams have been evaluated (first results and
    // re-runs), for tests and the benchmark.
    quint64 liveEvaluationCount() const;

    class Impl;

private:
    explicit EmbeddedDocumentStore(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

} // namespace tc
