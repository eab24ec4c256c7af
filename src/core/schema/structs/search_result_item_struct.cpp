/*
 * Converts a search hit's section and position to and from a map, and compares and hashes them.
 * Both directions share the same two keys, with unset fields passing through as null Values that
 * withoutNulls removes. Equality and hashing read the raw fields, not the readers with defaults.
 */
#include "core/schema/structs/search_result_item_struct.h"

#include "core/schema/conversion.h"

#include <utility>

namespace tc {

namespace {

const QString kType = QStringLiteral("type");
const QString kIndex = QStringLiteral("index");

} // namespace

SearchResultItemStruct::SearchResultItemStruct(Fields fields, FirestoreUtilData utilData)
    : LKFirebaseStruct(std::move(utilData)),
      m_fields(fields) {}

SearchResultItemStruct SearchResultItemStruct::fromMap(const ValueMap& data) {
    return SearchResultItemStruct({
        .type = enumFromValue<SearchResultType>(data.value(kType)),
        .index = castToType<qint64>(data.value(kIndex)),
    });
}

ValueMap SearchResultItemStruct::toMap() const {
    return withoutNulls({
        {kType, m_fields.type ? enumValue(*m_fields.type) : Value()},
        {kIndex, m_fields.index ? Value(*m_fields.index) : Value()},
    });
}

QString SearchResultItemStruct::toString() const {
    return describe("SearchResultItemStruct", toMap());
}

// An unset index differs from an index of 0 here, although index() returns 0 for both.
bool operator==(const SearchResultItemStruct& a, const SearchResultItemStruct& b) {
    return a.fields().type == b.fields().type && a.fields().index == b.fields().index;
}

// Hashes the same raw optionals as operator==; hashOptional mixes in a leading 1 for a set value,
// so index 0 is not hashed like none.
size_t qHash(const SearchResultItemStruct& item, size_t seed) {
    return qHashMulti(seed,
                      structs::hashOptional(item.fields().type),
                      structs::hashOptional(item.fields().index));
}

} // namespace tc
