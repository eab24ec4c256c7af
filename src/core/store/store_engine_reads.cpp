// Reads of the store engine: single documents, queries (by index or by
// collection scan) and the visits of stored documents for commit observers.

#include "core/store/access_rules.h"
#include "core/store/document_codec.h"
#include "core/store/field_paths.h"
#include "core/store/store_engine.h"
#include "core/store/value_order.h"

#include <QLoggingCategory>

#include <algorithm>
#include <sqlite3.h>

namespace tc {

// Serves the read side of the engine from SQLite rows: each row's blob is decoded with the shared
// field table m_fields, and its path is rebuilt from the collection path and the id. Single reads
// go through load(), which tells a missing document from a damaged one. Queries are validated,
// checked against the access rules when these are enforced, then planned, and run either over an
// index range or over a whole collection that is filtered and sorted in memory. The prepared
// statements belong to the connection and are reused, so each use is wrapped in a StatementScope
// that resets it on every way out.
Q_DECLARE_LOGGING_CATEGORY(lcDocumentStore)

using namespace storeengine;

// Passes the readable documents of one collection to visit, row by row, while the scan statement
// is still open. The visitor must therefore not start another scan of a collection on this engine,
// since that would use the same statement.
Status StoreEngine::forEachStored(const QString& collectionPath,
                                  const CommitObserver::DocumentVisitor& visit) {
    auto key = m_collections.keyOf(collectionPath, false);
    if (!key) {
        return key.error();
    }
    if (!key->has_value()) {
        return Done{}; // no document was ever written there
    }
    StatementScope stmt(m_connection[Sql::ScanCollection]);
    stmt->bind(1, **key);
    int rc = SQLITE_OK;
    while ((rc = stmt->step()) == SQLITE_ROW) {
        qsizetype size = 0;
        const char* bytes = stmt->blob(3, &size);
        // The blob pointer lasts only until the next step, so the row is decoded before the loop
        // moves on.
        auto data = decodeDocument(bytes, size, m_fields);
        auto reference =
            DocumentReference::tryParse(collectionPath + QLatin1Char('/') + stmt->text(0));
        if (!data || !reference) {
            continue; // damaged: reads of it fail too
        }
        // The visitor can stop the scan by failing; its error is returned unchanged.
        if (Status s = visit(*reference, *data); !s) {
            return s;
        }
    }
    if (rc != SQLITE_DONE) {
        return m_connection.error(QStringLiteral("Reading the documents of ") + collectionPath);
    }
    return Done{};
}

// Finds the row in two steps, collection path to key and then key and id to row. The key lookup
// passes false, so that a read does not create a key for a collection without one.
std::optional<StoreEngine::Stored> StoreEngine::load(const QString& collectionPath,
                                                     const QString& id) {
    auto key = m_collections.keyOf(collectionPath, false);
    if (!key || !key->has_value()) {
        return std::nullopt;
    }
    StatementScope stmt(m_connection[Sql::LoadDocument]);
    stmt->bind(1, **key);
    stmt->bind(2, id);
    if (stmt->step() != SQLITE_ROW) {
        return std::nullopt;
    }
    // The row id and times are filled in even when the data cannot be decoded, so that a caller
    // can still replace or delete the damaged row.
    Stored stored;
    stored.doc = stmt->integer(0);
    stored.createTime = Timestamp::fromMicroseconds(stmt->integer(1));
    stored.updateTime = Timestamp::fromMicroseconds(stmt->integer(2));
    qsizetype size = 0;
    const char* bytes = stmt->blob(3, &size);
    auto data = decodeDocument(bytes, size, m_fields);
    if (data) {
        stored.data = std::move(data).value();
    } else {
        // Copies the bytes, because the blob is gone once the scope resets the statement on
        // return. An empty data field in a returned Stored is the sign of damage.
        stored.undecoded = QByteArray(bytes, size);
        qCWarning(lcDocumentStore).noquote()
            << "Skipping the document" << collectionPath + QLatin1Char('/') + id << "in" << path()
            << ":" << data.error().message;
    }
    return stored;
}

std::optional<ValueMap> StoreEngine::loadData(const DocumentReference& reference) {
    const auto [collection, id] = splitDocumentPath(reference.path());
    auto stored = load(collection, id);
    // Missing and damaged documents look the same to callers of this method; getDocument() uses
    // load() directly to keep them apart.
    if (!stored || !stored->data) {
        return std::nullopt;
    }
    return std::move(stored->data);
}

Result<DocumentSnapshot> StoreEngine::getDocument(const DocumentReference& reference,
                                                  const std::optional<QString>& uid) {
    const auto [collection, id] = splitDocumentPath(reference.path());
    const std::optional<Stored> stored = load(collection, id);
    // Must come before the rules check and the snapshot below, which both dereference the data of
    // any stored document.
    if (stored && !stored->data) {
        return Error{
            ErrorCode::DataLoss,
            QStringLiteral("The document %1 is damaged and cannot be read.").arg(reference.path())};
    }
    if (m_enforceRules) {
        // Holds the document fetched last by the rules. The pointer that lookup returns refers to
        // it, so it is valid only until the next lookup, which overwrites it.
        std::optional<ValueMap> looked;
        const auto lookup = [this, &looked](const DocumentReference& r) {
            looked = loadData(r);
            return looked ? &*looked : nullptr;
        };
        // A null document tells the rules that nothing is stored at this path.
        if (Status s =
                access_rules::checkGet(uid, reference, stored ? &*stored->data : nullptr, lookup);
            !s) {
            return s.error();
        }
    }
    // Tested after the rules, so a caller they refuse gets their error and not NotFound when the
    // document is missing.
    if (!stored) {
        return Error{ErrorCode::NotFound,
                     QStringLiteral("The document %1 does not exist.").arg(reference.path())};
    }
    return DocumentSnapshot{reference, *stored->data, stored->createTime, stored->updateTime};
}

Result<QuerySnapshot> StoreEngine::runQuery(const Query& query, const std::optional<QString>& uid) {
    if (Status s = validateQuery(query); !s) {
        return s.error();
    }
    if (m_enforceRules) {
        std::optional<ValueMap> looked;
        const auto lookup = [this, &looked](const DocumentReference& r) {
            looked = loadData(r);
            return looked ? &*looked : nullptr;
        };
        // The rules judge the query itself, before any of its documents is read.
        if (Status s = access_rules::checkQuery(uid, query, lookup); !s) {
            return s.error();
        }
    }
    qint64 collection = 0; // no collection has 0: an index range over it is empty
    if (query.collection()) {
        auto key = m_collections.keyOf(query.collection()->path(), false);
        if (!key) {
            return key.error();
        }
        // A collection that was never written has no key and becomes 0, the same value that a
        // query without a collection keeps.
        collection = key->value_or(0);
    }
    auto plan = planQuery(query, collection);
    if (!plan) {
        return plan.error();
    }
    // The plan holds either an index range, which scanIndex() walks, or no range, in which case
    // the collection is read in full.
    if (const auto* scan = std::get_if<IndexScan>(&plan.value())) {
        return scanIndex(query, *scan);
    }
    return scanCollection(query, collection);
}

Result<QuerySnapshot> StoreEngine::scanIndex(const Query& query, const IndexScan& scan) {
    QuerySnapshot result;
    // Without a limit the bound is SIZE_MAX, which the result never reaches.
    const size_t limit = query.limitCount() ? static_cast<size_t>(*query.limitCount()) : SIZE_MAX;
    StatementScope stmt(m_connection[Sql::ScanIndex]);
    stmt->bind(1, scan.lowerKey);
    stmt->bind(2, scan.upperKey);
    qint64 lastCollection = -1;
    QString collectionPrefix; // "tracks/"
    int rc = SQLITE_OK;
    // The limit is tested before stepping, so no row is read beyond it. With a limit of 2, the
    // loop ends after the second document with rc still SQLITE_ROW; with a limit of 0, it never
    // steps and rc stays SQLITE_OK. Skipped rows are not counted towards the limit.
    while (result.documents.size() < limit && (rc = stmt->step()) == SQLITE_ROW) {
        // One range can hold entries of several collections, so the path is looked up again
        // whenever the key differs from that of the previous row.
        if (const qint64 key = stmt->integer(0); key != lastCollection) {
            lastCollection = key;
            collectionPrefix = m_collections.pathOf(key).value_or(QString()) + QLatin1Char('/');
        }
        const QString path = collectionPrefix + stmt->text(1);
        qsizetype size = 0;
        const char* bytes = stmt->blob(4, &size);
        auto data = decodeDocument(bytes, size, m_fields);
        if (!data) {
            qCWarning(lcDocumentStore).noquote() << "Skipping the document" << path << "in"
                                                 << this->path() << ":" << data.error().message;
            continue;
        }
        // No filter check: an entry's key holds the document's values, and
        // equivalent values have equal keys (index_key.h), so every document
        // in the range matches.
        auto reference = DocumentReference::tryParse(path);
        if (!reference) {
            continue;
        }
        result.documents.push_back(DocumentSnapshot{std::move(*reference),
                                                    std::move(data).value(),
                                                    Timestamp::fromMicroseconds(stmt->integer(2)),
                                                    Timestamp::fromMicroseconds(stmt->integer(3))});
    }
    // SQLITE_ROW and SQLITE_OK are normal here, because the limit can end the loop before
    // SQLITE_DONE.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && rc != SQLITE_OK) {
        return m_connection.error(QStringLiteral("Running ") + query.toString());
    }
    return result;
}

Result<QuerySnapshot> StoreEngine::scanCollection(const Query& query, qint64 collection) {
    QuerySnapshot result;
    // Also covers a query without a collection, whose key is 0, so query.collection() can be
    // dereferenced below.
    if (collection == 0) {
        return result;
    }
    const QString prefix = query.collection()->path() + QLatin1Char('/');
    StatementScope stmt(m_connection[Sql::ScanCollection]);
    stmt->bind(1, collection);
    int rc = SQLITE_OK;
    while ((rc = stmt->step()) == SQLITE_ROW) {
        const QString path = prefix + stmt->text(0);
        qsizetype size = 0;
        const char* bytes = stmt->blob(3, &size);
        auto data = decodeDocument(bytes, size, m_fields);
        if (!data) {
            qCWarning(lcDocumentStore).noquote() << "Skipping the document" << path << "in"
                                                 << this->path() << ":" << data.error().message;
            continue;
        }
        // Unlike an index range, this scan returns every document of the collection, so each one
        // is tested against the filters.
        if (!matchesFilters(*data, query.filters())) {
            continue;
        }
        if (query.orderField() && !lookupField(*data, *query.orderField())) {
            continue; // ordering by a field leaves out the documents without it
        }
        auto reference = DocumentReference::tryParse(path);
        if (!reference) {
            continue;
        }
        result.documents.push_back(DocumentSnapshot{std::move(*reference),
                                                    std::move(data).value(),
                                                    Timestamp::fromMicroseconds(stmt->integer(1)),
                                                    Timestamp::fromMicroseconds(stmt->integer(2))});
    }
    // This loop has no limit to stop it early, so any end other than SQLITE_DONE is an error.
    if (rc != SQLITE_DONE) {
        return m_connection.error(QStringLiteral("Running ") + query.toString());
    }
    if (query.orderField()) {
        const QString& field = *query.orderField();
        // Stable: equal values stay in id order.
        std::stable_sort(result.documents.begin(),
                         result.documents.end(),
                         [&](const DocumentSnapshot& a, const DocumentSnapshot& b) {
                             // Both lookups find a value, because the scan left out the documents
                             // without the order field.
                             return compareValues(*lookupField(a.data, field),
                                                  *lookupField(b.data, field)) < 0;
                         });
    }
    // The limit is applied after sorting, since the last row read may belong first. With 5 matches
    // and a limit of 2, the elements from index 2 on are erased; the size test keeps that start
    // position inside the vector.
    if (query.limitCount() && result.documents.size() > static_cast<size_t>(*query.limitCount())) {
        result.documents.erase(result.documents.begin() + *query.limitCount(),
                               result.documents.end());
    }
    return result;
}

} // namespace tc
