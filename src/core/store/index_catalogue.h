#pragma once

#include "core/store/query.h"
#include "core/values/error.h"
#include "core/values/value.h"

#include <QByteArray>
#include <QString>

#include <span>
#include <variant>
#include <vector>

namespace tc {

// The indexes that the embedded store maintains, declared in one place. They
// mirror deploy/firestore.indexes.json (a test keeps the two in step): one
// per query that the app runs.
//
// An index entry is one row (key, document row) whose key is
//   [index id byte] [collection number, for a collection-scoped index]
//   [the document's value of each field, in declaration order]
//   [collection path, for a collection-group index] [document id]
// encoded by index_key.h, so that the entries of one query's matches form one
// contiguous key range, sorted by the order field and then by document path
// (the hosted database's order for equal values). A document gets an entry
// only when it has every field of the index (as the hosted database leaves
// documents without the ordered field out of an ordered query) and, for the
// array-contains field, one entry per distinct element of its list.
struct IndexField {
    enum class Mode {
        Equal,    // an equality filter's field
        Contains, // an array-contains filter's field (the stored value is a list)
        Order,    // the field the query orders by (ascending); always last
    };
    QString path;
    Mode mode = Mode::Equal;
};

struct IndexDefinition {
    enum class Scope { Collection, CollectionGroup };
    // Stable: part of every stored key. Never reuse the id of a removed index.
    char id = 0;
    QString collectionId;
    Scope scope = Scope::Collection;
    std::vector<IndexField> fields;
};

// The declared indexes.
std::span<const IndexDefinition> declaredIndexes();

// The declared indexes that apply to documents of a collection with this id.
std::span<const IndexDefinition* const> indexesForCollection(const QString& collectionId);

// A text that changes whenever the declarations change; stored with the data,
// so that opening a database built with other declarations rebuilds the
// entries.
QString indexCatalogueFingerprint();

// The document that index entries are computed for. collectionKey: the
// store's number for its collection path.
struct IndexedDocument {
    qint64 collectionKey = 0;
    QString collectionPath;
    QString id;
};

// The keys of a document's entries in one index (none when it lacks a field).
std::vector<QByteArray>
indexKeys(const IndexDefinition& index, const IndexedDocument& document, const ValueMap& data);

// The first bytes that every entry of the index (within one collection, for a
// collection-scoped index) starts with.
QByteArray indexScopePrefix(const IndexDefinition& index, qint64 collectionKey);

// How a query is served.
struct IndexScan {
    const IndexDefinition* index = nullptr;
    QByteArray lowerKey; // inclusive
    QByteArray upperKey; // exclusive; empty for no bound
};
// Reads the documents of one collection (path) and filters and sorts them in
// memory: for queries that no index serves but the hosted database serves
// from its automatic single-field indexes (filters without an order, or an
// order without filters). Its cost grows with the one collection.
struct CollectionScan {};

// Chooses how to serve a (validated) query: the declared index that matches
// it exactly (the same equality fields, array-contains field and order field),
// else a collection scan where the hosted database would need no composite
// index either; else failed-precondition "The query requires an index ...",
// as the hosted database answers. A collection-group query needs a declared
// group-scoped index.
// collectionKey: the store's number for the queried collection (ignored for
// a collection group; 0 when the collection does not exist yet).
Result<std::variant<IndexScan, CollectionScan>> planQuery(const Query& query, qint64 collectionKey);

// Checks a query before it runs: valid field paths, at most one
// array-contains filter, stored kinds only in filter values, a positive limit.
// Fails with invalid-argument.
Status validateQuery(const Query& query);

} // namespace tc
