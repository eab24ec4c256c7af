#pragma once

#include "core/store/store_connection.h"
#include "core/values/error.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace tc::storeengine {

// The numbers of collection paths (docstore_collections), which rows and
// index keys carry instead of the path, cached in memory. A new path is
// numbered inside the commit that first writes there; a rolled-back commit
// forgets it.
class CollectionNumbers {
public:
    explicit CollectionNumbers(StoreConnection& connection) : m_connection(connection) {}

    // The number of a path; none when it has none yet (unless create, which
    // adds one inside the current transaction).
    Result<std::optional<qint64>> keyOf(const QString& path, bool create);
    // The path of a number; none when no path has it.
    std::optional<QString> pathOf(qint64 key);

    void committed() { m_uncommitted.clear(); }
    void rolledBack();

private:
    void remember(qint64 key, const QString& path);

    StoreConnection& m_connection;
    QHash<QString, qint64> m_keys;
    QHash<qint64, QString> m_paths;
    std::vector<QString> m_uncommitted;
};

} // namespace tc::storeengine
