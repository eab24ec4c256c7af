/*
 * Keeps the index entry rows in step with the documents. For a changed document it computes the
 * keys of the old and the new data with indexKeys and writes only the difference; if the old data
 * cannot be decoded, it first clears the document's entries by key range. rebuild empties the
 * table and passes each document that decodes through replace as if it were new. An error returns
 * at once and leaves the earlier writes in place, so undoing them is up to the caller's
 * transaction.
 */
#include "core/store/index_entries.h"

#include "core/store/index_key.h"

#include <QLoggingCategory>

#include <algorithm>
#include <sqlite3.h>

namespace tc {

Q_DECLARE_LOGGING_CATEGORY(lcDocumentStore)

namespace storeengine {

namespace {

// The last segment: "users/u1/sets" gives "sets", and a path without a slash is returned whole.
QString collectionIdOf(const QString& collectionPath) {
    const qsizetype slash = collectionPath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? collectionPath : collectionPath.mid(slash + 1);
}

} // namespace

// The exact keys are unknown here, so the deletion covers the index's whole scope and the row
// number singles out this document. In a group index that scope also holds entries of other
// collections.
Status IndexEntries::removeAllOf(const IndexedDocument& where, qint64 doc) {
    for (const IndexDefinition* index :
         indexesForCollection(collectionIdOf(where.collectionPath))) {
        const QByteArray prefix = indexScopePrefix(*index, where.collectionKey);
        StatementScope stmt(m_connection[Sql::DeleteEntriesInRange]);
        stmt->bind(1, prefix);
        stmt->bind(2, prefixSuccessor(prefix));
        stmt->bind(3, doc);
        if (stmt->step() != SQLITE_DONE) {
            return m_connection.error(QStringLiteral("Removing index entries"));
        }
    }
    return Done{};
}

Status IndexEntries::replace(const IndexedDocument& where,
                             qint64 doc,
                             const ValueMap* before,
                             bool beforeDamaged,
                             const ValueMap& after) {
    const auto indexes = indexesForCollection(collectionIdOf(where.collectionPath));
    if (indexes.empty()) {
        return Done{};
    }
    if (beforeDamaged) {
        // The old data is unreadable, so its entries cannot be computed.
        if (Status s = removeAllOf(where, doc); !s) {
            return s;
        }
    }
    // before must be the data that the entries were computed from, or stale keys stay behind. With
    // beforeDamaged it must be null: a key in both lists is skipped below, although removeAllOf
    // has just deleted it.
    for (const IndexDefinition* index : indexes) {
        std::vector<QByteArray> oldKeys;
        if (before) {
            oldKeys = indexKeys(*index, where, *before);
        }
        const std::vector<QByteArray> newKeys = indexKeys(*index, where, after);
        for (const QByteArray& key : oldKeys) {
            // A change to a field outside the index gives equal key lists and no writes; renaming
            // a set replaces its keys in index 1.
            if (std::find(newKeys.begin(), newKeys.end(), key) != newKeys.end()) {
                continue;
            }
            StatementScope stmt(m_connection[Sql::DeleteEntry]);
            stmt->bind(1, key);
            if (stmt->step() != SQLITE_DONE) {
                return m_connection.error(QStringLiteral("Removing an index entry"));
            }
        }
        for (const QByteArray& key : newKeys) {
            if (std::find(oldKeys.begin(), oldKeys.end(), key) != oldKeys.end()) {
                continue;
            }
            StatementScope stmt(m_connection[Sql::InsertEntry]);
            stmt->bind(1, key);
            stmt->bind(2, doc);
            if (stmt->step() != SQLITE_DONE) {
                return m_connection.error(QStringLiteral("Adding an index entry"));
            }
        }
    }
    return Done{};
}

Status IndexEntries::rebuild(FieldDictionary& fields, CollectionNumbers& collections) {
    if (Status s = m_connection.exec("DELETE FROM docstore_index_entries"); !s) {
        return s;
    }
    Statement all(m_connection.db(), "SELECT doc, collection, id, data FROM docstore_documents");
    if (!all.isValid()) {
        return m_connection.error(QStringLiteral("Rebuilding the indexes"));
    }
    int rc = SQLITE_OK;
    while ((rc = all.step()) == SQLITE_ROW) {
        const qint64 doc = all.integer(0);
        IndexedDocument where;
        where.collectionKey = all.integer(1);
        where.collectionPath = collections.pathOf(where.collectionKey).value_or(QString());
        where.id = all.text(2);
        qsizetype size = 0;
        const char* bytes = all.blob(3, &size);
        auto data = decodeDocument(bytes, size, fields);
        if (!data) {
            qCWarning(lcDocumentStore).noquote()
                << "Not indexing" << where.collectionPath + QLatin1Char('/') + where.id
                << data.error().message;
            continue;
        }
        // Without old data replace inserts every key, which relies on the table having been
        // emptied above.
        if (Status s = replace(where, doc, nullptr, false, *data); !s) {
            return s;
        }
    }
    // The loop also ends when reading fails. Without this check a partial rebuild would be
    // recorded as complete.
    if (rc != SQLITE_DONE) {
        return m_connection.error(QStringLiteral("Rebuilding the indexes"));
    }
    // Written last, so that the fingerprint is recorded only after the entries are. It consists of
    // hex digits and needs no escaping inside the quotes.
    const QByteArray sql = "INSERT OR REPLACE INTO docstore_meta(key, value) VALUES"
                           "('index_catalogue', '" +
                           indexCatalogueFingerprint().toLatin1() + "')";
    return m_connection.exec(sql.constData());
}

} // namespace storeengine
} // namespace tc
