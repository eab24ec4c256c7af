/*
 * Maps collection paths to numbers and back through two in-memory tables that are filled from the
 * database on demand. Both directions are entered together by remember, and paths added by the
 * running transaction are also listed in m_uncommitted, so that rolledBack can drop exactly those.
 */
#include "core/store/collection_numbers.h"

#include <sqlite3.h>

namespace tc::storeengine {

Result<std::optional<qint64>> CollectionNumbers::keyOf(const QString& path, bool create) {
    if (auto it = m_keys.constFind(path); it != m_keys.constEnd()) {
        return std::optional<qint64>(*it);
    }
    {
        StatementScope find(m_connection[Sql::FindCollection]);
        find->bind(1, path);
        const int rc = find->step();
        if (rc == SQLITE_ROW) {
            const qint64 key = find->integer(0);
            remember(key, path);
            return std::optional<qint64>(key);
        }
        if (rc != SQLITE_DONE) {
            return m_connection.error(QStringLiteral("Looking up a collection"));
        }
    }
    // Absence is not cached, so a later call asks the database again and finds a number added
    // since.
    if (!create) {
        return std::optional<qint64>();
    }
    StatementScope insert(m_connection[Sql::InsertCollection]);
    insert->bind(1, path);
    if (insert->step() != SQLITE_DONE) {
        return m_connection.error(QStringLiteral("Adding a collection"));
    }
    // Must be read before another insert on this connection, which would replace the row id.
    const qint64 key = sqlite3_last_insert_rowid(m_connection.db());
    remember(key, path);
    m_uncommitted.push_back(path);
    return std::optional<qint64>(key);
}

std::optional<QString> CollectionNumbers::pathOf(qint64 key) {
    if (auto it = m_paths.constFind(key); it != m_paths.constEnd()) {
        return *it;
    }
    StatementScope find(m_connection[Sql::FindCollectionPath]);
    find->bind(1, key);
    if (find->step() != SQLITE_ROW) {
        return std::nullopt;
    }
    const QString path = find->text(0);
    remember(key, path);
    return path;
}

void CollectionNumbers::rolledBack() {
    // The rollback removed these rows; a cached number left behind would point to no row, or to
    // another path that gets the number later. take yields the number that clears the reverse
    // entry.
    for (const QString& path : m_uncommitted) {
        m_paths.remove(m_keys.take(path));
    }
    m_uncommitted.clear();
}

void CollectionNumbers::remember(qint64 key, const QString& path) {
    m_keys.insert(path, key);
    m_paths.insert(key, path);
}

} // namespace tc::storeengine
