/*
 * Follows the shared change log from this connection's position, m_lastSeq, and gathers what other
 * connections changed. A commit calls beginCommit, then record, then committed or rolledBack, so
 * that m_lastSeq stands at the log's end before new rows are numbered from it. Foreign changes,
 * whether a commit or takeExternalChanges came upon them, collect in m_pending until
 * takeExternalChanges hands them out.
 */
#include "core/store/change_log.h"

#include <algorithm>
#include <sqlite3.h>
#include <utility>

namespace tc::storeengine {

// An empty log is no failure and leaves position and commit time at 0.
Status ChangeLog::load() {
    {
        StatementScope last(m_connection[Sql::LastChange]);
        const int rc = last->step();
        if (rc == SQLITE_ROW) {
            m_lastSeq = last->integer(0);
            m_lastCommitTime = last->integer(1);
        } else if (rc != SQLITE_DONE) {
            return m_connection.error(QStringLiteral("Reading the change log"));
        }
    }
    StatementScope version(m_connection[Sql::DataVersion]);
    if (version->step() == SQLITE_ROW) {
        m_dataVersion = version->integer(0);
    }
    return Done{};
}

Result<Timestamp> ChangeLog::beginCommit() {
    // This first value serves when catchUp fails partway. The second, set after it, keeps a
    // rollback from going back over foreign rows that are already in m_pending.
    m_seqBeforeCommit = m_lastSeq;
    const Result<qint64> lastTime = catchUp();
    if (!lastTime) {
        return lastTime.error();
    }
    m_seqBeforeCommit = m_lastSeq;
    // With the clock at 1000 and the newest commit at 1005 the result is 1006, so a clock that was
    // set back cannot break the order.
    return Timestamp::fromMicroseconds(std::max<qint64>(Timestamp::now().microseconds(),
                                                        std::max(m_lastCommitTime, *lastTime) + 1));
}

Status ChangeLog::record(const QSet<QString>& collections, Timestamp commitTime) {
    for (const QString& collection : collections) {
        StatementScope insert(m_connection[Sql::InsertChange]);
        insert->bind(1, ++m_lastSeq);
        insert->bind(2, collection);
        insert->bind(3, static_cast<qint64>(commitTime.microseconds()));
        if (insert->step() != SQLITE_DONE) {
            return m_connection.error(QStringLiteral("Recording the commit"));
        }
    }
    // Every commit prunes (one short range delete), so that the log holds
    // the newest `keep` rows whatever each commit adds.
    if (!collections.isEmpty() && m_lastSeq > keep) {
        StatementScope prune(m_connection[Sql::PruneChanges]);
        // With keep at 4096 and the last row at 5000 the bound is 904, which leaves rows 905 to
        // 5000.
        prune->bind(1, m_lastSeq - keep);
        if (prune->step() != SQLITE_DONE) {
            return m_connection.error(QStringLiteral("Pruning the change log"));
        }
    }
    return Done{};
}

void ChangeLog::committed(Timestamp commitTime) {
    m_lastCommitTime = commitTime.microseconds();
}

void ChangeLog::rolledBack() {
    m_lastSeq = m_seqBeforeCommit;
}

Status ChangeLog::readForeignChanges() {
    StatementScope since(m_connection[Sql::ChangesSince]);
    since->bind(1, m_lastSeq);
    int rc = SQLITE_OK;
    bool first = true;
    while ((rc = since->step()) == SQLITE_ROW) {
        const qint64 seq = since->integer(0);
        // At position 10 the next row should be 11; if the first one found is 15, rows 11 to 14
        // are gone and their collections unknown.
        if (first && seq > m_lastSeq + 1 && m_lastSeq > 0) {
            m_pending.everything = true; // pruned past our position
        }
        first = false;
        m_pending.collectionPaths.insert(since->text(1));
        m_lastSeq = seq;
    }
    if (rc != SQLITE_DONE) {
        return m_connection.error(QStringLiteral("Reading the change log"));
    }
    return Done{};
}

Result<qint64> ChangeLog::catchUp() {
    if (Status s = readForeignChanges(); !s) {
        return s.error();
    }
    StatementScope last(m_connection[Sql::LastChange]);
    const int rc = last->step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        return m_connection.error(QStringLiteral("Reading the change log"));
    }
    const qint64 lastSeq = rc == SQLITE_ROW ? last->integer(0) : 0;
    if (lastSeq < m_lastSeq) {
        // The log was made again (its table was missing when a store opened
        // the file): where we were means nothing now.
        m_pending.everything = true;
        m_lastSeq = lastSeq;
    }
    return rc == SQLITE_ROW ? last->integer(1) : 0;
}

ExternalChanges ChangeLog::takeExternalChanges() {
    qint64 version = m_dataVersion;
    {
        // SQLite changes this number when another connection commits, not for this connection's
        // own commits.
        StatementScope stmt(m_connection[Sql::DataVersion]);
        if (stmt->step() == SQLITE_ROW) {
            version = stmt->integer(0);
        }
    }
    if (version != m_dataVersion) {
        m_dataVersion = version;
        // If the log cannot be read, reporting everything as changed keeps callers from missing a
        // change.
        if (!catchUp()) {
            m_pending.everything = true;
        }
    }
    return std::exchange(m_pending, {});
}

} // namespace tc::storeengine
