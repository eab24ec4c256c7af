/*
 * Turns a search hit into the field data of a track, set or playlist record. Each record type has
 * a table that pairs field names with conversions; dataOf walks the table, reads the attribute of
 * the same name and passes it to convert, which hands scalars to convertAlgoliaParam and
 * collaborator lists to collaboratorsOf. The result has a key for each table entry, null where
 * there was nothing usable, and attributes outside the table never reach it.
 */
#include "core/search/algolia_records.h"

#include "core/search/algolia_param.h"

#include <utility>

namespace tc {

namespace {

// How one attribute is converted. Raw passes any type through unchecked, so a wrong type surfaces
// only when the record is made; List checks the outer type but not the elements.
enum class Conversion {
    Ref,
    Real,
    Integer,
    Time,
    Raw,
    List,
    SetCollaborators,
    PlaylistCollaborators,
};

using Table = std::vector<std::pair<const char*, Conversion>>;

// Rebuilds a collaborator list in stored form: each map becomes an S through fromAlgoliaData, then
// storedForm turns it into the map a stored document would hold. An empty list stays an empty
// list, not null.
template <typename S, typename StoredForm>
Value collaboratorsOf(const Value& attribute, StoredForm storedForm) {
    if (!attribute.is(Value::Type::List)) {
        return Value();
    }
    ValueList list;
    for (const Value& element : attribute.toList()) {
        if (!element.is(Value::Type::Map)) {
            // One element that is not a map voids the whole list, so a partial list of
            // collaborators is never returned.
            return Value();
        }
        list.push_back(Value(storedForm(S::fromAlgoliaData(element.toMap()))));
    }
    return Value(std::move(list));
}

Value convert(const Value& attribute, Conversion conversion) {
    switch (conversion) {
    case Conversion::Ref:
        return convertAlgoliaParam(attribute, ParamType::DocumentReference);
    case Conversion::Real:
        return convertAlgoliaParam(attribute, ParamType::Double);
    case Conversion::Integer:
        return convertAlgoliaParam(attribute, ParamType::Int);
    case Conversion::Time:
        return convertAlgoliaParam(attribute, ParamType::DateTime);
    case Conversion::Raw:
        return attribute;
    case Conversion::List:
        return attribute.is(Value::Type::List) ? Value(ValueList(attribute.toList())) : Value();
    case Conversion::SetCollaborators:
        return collaboratorsOf<SetCollaboratorStruct>(attribute, &getSetCollaboratorFirestoreData);
    case Conversion::PlaylistCollaborators:
        return collaboratorsOf<PlaylistCollaboratorStruct>(attribute,
                                                           &getPlaylistCollaboratorFirestoreData);
    }
    return Value();
}

ValueMap dataOf(const SearchHit& hit, const Table& table) {
    ValueMap attributes = hit.attributes;
    attributes.remove(QStringLiteral("_highlightResult"));
    attributes.remove(QStringLiteral("_snippetResult"));
    ValueMap data;
    for (const auto& [key, conversion] : table) {
        const QString name = QString::fromLatin1(key);
        // Inserted even when null, so the data has the same keys for each hit of a record type.
        data.insert(name, convert(attributes.value(name), conversion));
    }
    return data;
}

} // namespace

template <> ValueMap algoliaRecordData<TracksRecord>(const SearchHit& hit) {
    using C = Conversion;
    // Built once, on the first call. The two durations convert differently: 182.6 becomes 183 in
    // timeline_duration_in_seconds but stays 182.6 in timeline_duration_in_seconds_as_double.
    static const Table table{
        {"playlist_ref", C::Ref},
        {"order", C::Real},
        {"created_at", C::Time},
        {"updated_at", C::Time},
        {"deleted_at", C::Time},
        {"timeline_duration_in_seconds", C::Integer},
        {"owner_ref", C::Ref},
        {"track_name", C::Raw},
        {"track_file_url", C::Raw},
        {"is_deleted", C::Raw},
        {"read_allowed", C::List},
        {"timeline_duration_in_seconds_as_double", C::Real},
        {"write_allowed", C::List},
        {"created_by", C::Ref},
        {"updated_by", C::Ref},
        {"deleted_by", C::Ref},
        {"source_file_path", C::Raw},
    };
    return dataOf(hit, table);
}

template <> ValueMap algoliaRecordData<SetsRecord>(const SearchHit& hit) {
    using C = Conversion;
    // A key must match the attribute name exactly; a misspelt one gives null without any error.
    static const Table table{
        {"owner_ref", C::Ref},
        {"order", C::Real},
        {"created_at", C::Time},
        {"updated_at", C::Time},
        {"deleted_at", C::Time},
        {"set_name", C::Raw},
        {"collaborators", C::SetCollaborators},
        {"is_deleted", C::Raw},
        {"read_allowed", C::List},
        {"write_allowed", C::List},
        {"created_by", C::Ref},
        {"updated_by", C::Ref},
        {"deleted_by", C::Ref},
    };
    return dataOf(hit, table);
}

template <> ValueMap algoliaRecordData<PlaylistsRecord>(const SearchHit& hit) {
    using C = Conversion;
    // Collaborators go through PlaylistCollaboratorStruct here, not the struct used for sets.
    static const Table table{
        {"set_ref", C::Ref},
        {"order", C::Real},
        {"created_at", C::Time},
        {"updated_at", C::Time},
        {"deleted_at", C::Time},
        {"is_deleted", C::Raw},
        {"playlist_name", C::Raw},
        {"owner_ref", C::Ref},
        {"collaborators", C::PlaylistCollaborators},
        {"read_allowed", C::List},
        {"write_allowed", C::List},
        {"created_by", C::Ref},
        {"updated_by", C::Ref},
        {"deleted_by", C::Ref},
    };
    return dataOf(hit, table);
}

} // namespace tc
