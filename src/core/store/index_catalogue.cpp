/*
 * Turns the table of declared indexes into the byte keys that are stored for documents and the key
 * ranges that queries read. On a write, indexesForCollection picks the indexes of the document's
 * collection and indexKeys builds its entries; on a read, validateQuery comes first and planQuery
 * then picks an index range, a collection scan or an error. Both paths start from indexScopePrefix
 * and append values in the index's field order, so a change to one side must be made to the other,
 * or queries miss their entries. The table and its lookup map are built once, on first use, and
 * never change afterwards.
 */
#include "core/store/index_catalogue.h"

#include "core/store/field_paths.h"
#include "core/store/index_key.h"
#include "core/store/value_order.h"

#include <QCryptographicHash>
#include <QHash>

#include <algorithm>

namespace tc {

namespace {

using Mode = IndexField::Mode;
using Scope = IndexDefinition::Scope;

// Within an entry, field order is key order: the equality and array-contains fields come first so
// that their values form a fixed prefix, and an order field comes last so that entries sort by it
// inside that prefix.
std::vector<IndexDefinition> makeCatalogue() {
    auto field = [](const char* path, Mode mode) {
        return IndexField{QString::fromLatin1(path), mode};
    };
    return {
        // Sets of the user, by name.
        {1,
         QStringLiteral("sets"),
         Scope::Collection,
         {field("read_allowed", Mode::Contains),
          field("is_deleted", Mode::Equal),
          field("set_name", Mode::Order)}},
        // Playlists of a set, by name.
        {2,
         QStringLiteral("playlists"),
         Scope::Collection,
         {field("set_ref", Mode::Equal),
          field("is_deleted", Mode::Equal),
          field("read_allowed", Mode::Contains),
          field("playlist_name", Mode::Order)}},
        // Tracks of a playlist, by order.
        {3,
         QStringLiteral("tracks"),
         Scope::Collection,
         {field("playlist_ref", Mode::Equal),
          field("is_deleted", Mode::Equal),
          field("read_allowed", Mode::Contains),
          field("order", Mode::Order)}},
        // Markers of a track that are not deleted.
        {4, QStringLiteral("markers"), Scope::Collection, {field("is_deleted", Mode::Equal)}},
        // A user's audit-log document of one day; and the same over every user.
        {5, QStringLiteral("user_audit_logs"), Scope::Collection, {field("date", Mode::Equal)}},
        {6,
         QStringLiteral("user_audit_logs"),
         Scope::CollectionGroup,
         {field("date", Mode::Equal)}},
        // The user's tracks whose version that plays has an audio content
        // (the duplicate check before an upload).
        {7,
         QStringLiteral("tracks"),
         Scope::Collection,
         {field("content_hash", Mode::Equal),
          field("is_deleted", Mode::Equal),
          field("read_allowed", Mode::Contains)}},
    };
}

const std::vector<IndexDefinition>& catalogue() {
    static const std::vector<IndexDefinition> indexes = makeCatalogue();
    return indexes;
}

// Holds pointers into the vector that catalogue() owns. They stay valid because that vector is
// static and nothing adds to it after it is built.
const QHash<QString, std::vector<const IndexDefinition*>>& byCollection() {
    static const auto map = [] {
        QHash<QString, std::vector<const IndexDefinition*>> m;
        for (const IndexDefinition& index : catalogue()) {
            m[index.collectionId].push_back(&index);
        }
        return m;
    }();
    return map;
}

// Compares field paths only; planQuery checks the collection id and scope. The sorted lists make
// the order of a query's filters irrelevant, but repeats count: two equality filters on "date" do
// not match an index that has "date" once.
bool sameFilters(const IndexDefinition& index, const Query& query) {
    std::vector<QString> indexEqual;
    std::optional<QString> indexContains;
    std::optional<QString> indexOrder;
    for (const IndexField& f : index.fields) {
        switch (f.mode) {
        case Mode::Equal:
            indexEqual.push_back(f.path);
            break;
        case Mode::Contains:
            indexContains = f.path;
            break;
        case Mode::Order:
            indexOrder = f.path;
            break;
        }
    }
    std::vector<QString> queryEqual;
    std::optional<QString> queryContains;
    for (const FieldFilter& f : query.filters()) {
        if (f.op == FilterOperator::Equal) {
            queryEqual.push_back(f.fieldPath);
        } else {
            queryContains = f.fieldPath;
        }
    }
    std::sort(indexEqual.begin(), indexEqual.end());
    std::sort(queryEqual.begin(), queryEqual.end());
    // An absent optional equals only another absent one, so an index with an order field does not
    // serve a query without an order, nor the reverse.
    return indexEqual == queryEqual && indexContains == queryContains &&
           indexOrder == query.orderField();
}

// Requires that sameFilters accepted the pair, since the filter found for each field is used
// without a check for absence. Values go in by the index's field order, whatever order the query
// lists them in: for index 2 that is set_ref, is_deleted, read_allowed.
IndexScan scanFor(const IndexDefinition& index, const Query& query, qint64 collectionKey) {
    QByteArray prefix = indexScopePrefix(index, collectionKey);
    for (const IndexField& f : index.fields) {
        // The order field has no single value to look for. Leaving it out of the prefix lets the
        // range cover all its values, already sorted.
        if (f.mode == Mode::Order) {
            break;
        }
        const auto filter =
            std::find_if(query.filters().begin(), query.filters().end(), [&](const FieldFilter& q) {
                // The path alone may not be enough: one field can have both an equality and an
                // array-contains filter, and each must go to the index field of its own mode.
                return q.fieldPath == f.path &&
                       (q.op == FilterOperator::ArrayContains) == (f.mode == Mode::Contains);
            });
        appendIndexValue(prefix, filter->value);
    }
    return IndexScan{&index, prefix, prefixSuccessor(prefix)};
}

Error invalid(const QString& message) {
    return Error{ErrorCode::InvalidArgument, message};
}

} // namespace

std::span<const IndexDefinition> declaredIndexes() {
    return catalogue();
}

// The span views a vector inside the static map, so callers may keep it. A collection without
// declared indexes gives an empty span.
std::span<const IndexDefinition* const> indexesForCollection(const QString& collectionId) {
    const auto& map = byCollection();
    auto it = map.constFind(collectionId);
    if (it == map.constEnd()) {
        return {};
    }
    return *it;
}

// Index 4, for example, adds "4:markers:c:is_deleted=0;" to the hashed text. The numeric value of
// each mode is part of it, so reordering the Mode enumerators changes the result too, while a
// change to the value encoding in index_key.h does not.
QString indexCatalogueFingerprint() {
    QByteArray text;
    for (const IndexDefinition& index : catalogue()) {
        text += QByteArray::number(index.id) + ':' + index.collectionId.toUtf8() + ':' +
                (index.scope == Scope::Collection ? "c" : "g");
        for (const IndexField& f : index.fields) {
            text += ':' + f.path.toUtf8() + '=' + QByteArray::number(static_cast<int>(f.mode));
        }
        text += ';';
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(16));
}

// The leading id byte keeps the entries of different indexes apart. A group-scoped index leaves
// the collection number out, so that one range spans every collection with its id.
QByteArray indexScopePrefix(const IndexDefinition& index, qint64 collectionKey) {
    QByteArray prefix;
    prefix.reserve(96);
    prefix.append(index.id);
    if (index.scope == Scope::Collection) {
        appendIndexInteger(prefix, collectionKey);
    }
    return prefix;
}

std::vector<QByteArray>
indexKeys(const IndexDefinition& index, const IndexedDocument& document, const ValueMap& data) {
    // Keys built so far; more than one only after the array-contains field.
    std::vector<QByteArray> keys{indexScopePrefix(index, document.collectionKey)};
    for (const IndexField& f : index.fields) {
        const Value* value = lookupField(data, f.path);
        if (!value) {
            return {};
        }
        if (f.mode != Mode::Contains) {
            for (QByteArray& key : keys) {
                appendIndexValue(key, *value);
            }
            continue;
        }
        // An array-contains filter cannot match a value that is not a list, so the document needs
        // no entry here.
        if (!value->is(Value::Type::List)) {
            return {};
        }
        std::vector<QByteArray> expanded;
        for (const Value& element : value->toList()) {
            QByteArray part;
            appendIndexValue(part, element);
            for (const QByteArray& key : keys) {
                expanded.push_back(key + part);
            }
        }
        // Repeated elements would give identical keys for the same document: a list of "a", "b",
        // "a" expands to three keys and leaves two. An empty list leaves none, and the document
        // then has no entry in this index.
        std::sort(expanded.begin(), expanded.end());
        expanded.erase(std::unique(expanded.begin(), expanded.end()), expanded.end());
        keys = std::move(expanded);
    }
    // Equal values sort by document path, segment by segment.
    QByteArray suffix;
    // In a group-scoped index, documents with the same id in different collections could otherwise
    // get equal keys. A collection-scoped key already carries the collection number at its front.
    if (index.scope == Scope::CollectionGroup) {
        for (const QString& segment : document.collectionPath.split(QLatin1Char('/'))) {
            appendIndexString(suffix, segment);
        }
    }
    appendIndexString(suffix, document.id);
    for (QByteArray& key : keys) {
        key += suffix;
    }
    return keys;
}

// Returns the first problem found. planQuery relies on these checks having passed and does not
// repeat them.
Status validateQuery(const Query& query) {
    int contains = 0;
    for (const FieldFilter& filter : query.filters()) {
        QString error;
        if (!splitFieldPath(filter.fieldPath, &error)) {
            return invalid(error);
        }
        if (!isStorableValue(filter.value)) {
            return invalid(
                QStringLiteral(
                    "The filter on \"%1\" compares with a %2, which is not a stored kind.")
                    .arg(filter.fieldPath, filter.value.typeName()));
        }
        // The counter rises only for array-contains filters, because the left side is tested
        // first. One is the most that sameFilters can compare, as it keeps a single array-contains
        // path.
        if (filter.op == FilterOperator::ArrayContains && ++contains > 1) {
            return invalid(QStringLiteral("A query may have only one array-contains filter."));
        }
    }
    if (query.orderField()) {
        QString error;
        if (!splitFieldPath(*query.orderField(), &error)) {
            return invalid(error);
        }
    }
    if (query.limitCount() && *query.limitCount() <= 0) {
        return invalid(QStringLiteral("The limit of a query must be positive (got %1).")
                           .arg(*query.limitCount()));
    }
    if (query.collectionId().isEmpty() || query.collectionId().contains(QLatin1Char('/'))) {
        return invalid(QStringLiteral("A collection group needs a collection id without \"/\"."));
    }
    return Done{};
}

// Takes the first index that fits; the query's limit plays no part in the choice. An equality
// filter on is_deleted over one markers collection uses index 4, while the same query without the
// filter becomes a collection scan.
Result<std::variant<IndexScan, CollectionScan>> planQuery(const Query& query,
                                                          qint64 collectionKey) {
    const Scope scope = query.isCollectionGroup() ? Scope::CollectionGroup : Scope::Collection;
    for (const IndexDefinition* index : indexesForCollection(query.collectionId())) {
        if (index->scope == scope && sameFilters(*index, query)) {
            return std::variant<IndexScan, CollectionScan>(scanFor(*index, query, collectionKey));
        }
    }
    const bool filtered = !query.filters().empty();
    // Filters alone, an order alone, or neither can be served by a scan of one collection. Filters
    // together with an order need a declared index, and so does every collection-group query, even
    // one without filters.
    if (scope == Scope::Collection && !(filtered && query.orderField())) {
        return std::variant<IndexScan, CollectionScan>(CollectionScan{});
    }
    return Error{ErrorCode::FailedPrecondition,
                 QStringLiteral("The query requires an index that this database does not have: "
                                "%1. Declare it in the store's index catalogue and in "
                                "deploy/firestore.indexes.json.")
                     .arg(query.toString())};
}

} // namespace tc
