#pragma once

#include "core/store/store_connection.h"
#include "core/values/error.h"
#include "core/values/timestamp.h"

#include <QSet>
#include <QString>

namespace tc {

// Collections that other connections (other processes) changed.
struct ExternalChanges {
    bool everything = false; // the change log was pruned past our position
    QSet<QString> collectionPaths;
    bool isEmpty() const { return !everything && collectionPaths.isEmpty(); }
};

namespace storeengine {

// The change log (docstore_changes): one row (seq, collection path, commit
// time) per collection that a commit touched, so that other processes on the
// file learn which live queries to run again. It also carries the newest
// commit time, so that commit times only grow across processes.
class ChangeLog {
public:
    // The rows kept: the newest ones, whatever a commit touches.
    static constexpr qint64 keep = 4096;

    explicit ChangeLog(StoreConnection& connection) : m_connection(connection) {}

    // Reads the log's end and the file's data version (at open).
    Status load();

    // Inside a commit's transaction, before its writes: takes in the other
    // connections' commits since we last looked and returns this commit's
    // time (now, but after every commit in the file).
    Result<Timestamp> beginCommit();
    // Inside the commit's transaction: records the collections it touched
    // and prunes the log to the newest `keep` rows.
    Status record(const QSet<QString>& collections, Timestamp commitTime);
    void committed(Timestamp commitTime);
    void rolledBack();

    // Collections that other connections changed since the last call (or
    // since load). Cheap when nothing changed: one PRAGMA data_version.
    ExternalChanges takeExternalChanges();

private:
    // Reads the rows after ours, and notices a log that was made again.
    // Returns the newest commit time in the log (0 when it is empty).
    Result<qint64> catchUp();
    Status readForeignChanges();

    StoreConnection& m_connection;
    qint64 m_lastSeq = 0;
    qint64 m_seqBeforeCommit = 0;
    qint64 m_dataVersion = -1;
    qint64 m_lastCommitTime = 0;
    ExternalChanges m_pending;
};

} // namespace storeengine
} // namespace tc
