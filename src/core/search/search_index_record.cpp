/*
 * Holds the fixed table of searchable collections and turns a stored document into the record kept
 * for search. The lookups by name, collection and id all read that one table. The conversion is
 * recursive: indexRecordOf and indexValueOf call each other, so values nested in maps and lists
 * are converted too.
 */
#include "core/search/search_index_record.h"

#include <array>

namespace tc::searchindex {

namespace {

// The ids must equal the array positions, because indexById uses the id as a subscript: id 2 reads
// slot 2, "tracks".
const std::array<IndexInfo, 3>& indexes() {
    static const std::array<IndexInfo, 3> all{{
        {0, QStringLiteral("sets"), QStringLiteral("set_name")},
        {1, QStringLiteral("playlists"), QStringLiteral("playlist_name")},
        {2, QStringLiteral("tracks"), QStringLiteral("track_name")},
    }};
    return all;
}

Value indexValueOf(const Value& value) {
    switch (value.type()) {
    case Value::Type::Timestamp:
        return Value(static_cast<qint64>(value.toTimestamp().milliseconds()));
    case Value::Type::Reference:
        return Value(value.toReference().path());
    case Value::Type::List: {
        ValueList list;
        list.reserve(value.toList().size());
        for (const Value& element : value.toList()) {
            list.push_back(indexValueOf(element));
        }
        return Value(std::move(list));
    }
    case Value::Type::Map:
        return Value(indexRecordOf(value.toMap()));
    default:
        return value;
    }
}

} // namespace

const IndexInfo* indexNamed(const QString& name) {
    for (const IndexInfo& index : indexes()) {
        if (index.name == name) {
            return &index;
        }
    }
    return nullptr;
}

const IndexInfo* indexForCollection(const QString& collectionPath) {
    return indexNamed(collectionPath); // a sub-collection's path holds a "/"
}

// at() checks the range, and a negative id turns into a huge size_t, so it is rejected as well.
const IndexInfo& indexById(int id) {
    return indexes().at(static_cast<size_t>(id));
}

ValueMap indexRecordOf(const ValueMap& stored) {
    ValueMap record;
    for (const auto& [key, value] : stored) {
        record.insert(key, indexValueOf(value));
    }
    return record;
}

} // namespace tc::searchindex
