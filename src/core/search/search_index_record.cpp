/*
 * Decides which index mirrors a collection path and converts a stored document into the record
 * kept in that index. The index lookups read one constant table, while the conversion is a
 * recursion over values that keeps no state. A marker's record is built in two steps, first
 * converting its own fields and then overwriting those that come from the track, so the second
 * step can be repeated alone when the track changes.
 */
#include "core/search/search_index_record.h"

#include <array>

namespace tc::searchindex {

namespace {

// An entry's position must equal its id, because indexById uses the id as the array position;
// entries out of order would yield the wrong index.
const std::array<IndexInfo, 4>& indexes() {
    static const std::array<IndexInfo, 4> all{{
        {0, QStringLiteral("sets"), QStringLiteral("set_name")},
        {1, QStringLiteral("playlists"), QStringLiteral("playlist_name")},
        {tracksIndexId, QStringLiteral("tracks"), QStringLiteral("track_name")},
        {markersIndexId, QStringLiteral("markers"), QStringLiteral("note_as_markdown")},
    }};
    return all;
}

// Lists recurse here and maps go through indexRecordOf, so the conversion reaches values at any
// depth; the default branch returns the value unchanged.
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
    if (!trackIdOfMarkers(collectionPath).isEmpty()) {
        return &indexById(markersIndexId);
    }
    if (collectionPath == QLatin1String("markers")) {
        return nullptr; // markers live under their tracks only
    }
    return indexNamed(collectionPath); // any other sub-collection's path holds a "/"
}

QString trackIdOfMarkers(const QString& collectionPath) {
    static const QString prefix = QStringLiteral("tracks/");
    static const QString suffix = QStringLiteral("/markers");
    if (!collectionPath.startsWith(prefix) || !collectionPath.endsWith(suffix)) {
        return QString();
    }
    const QString id =
        collectionPath.mid(prefix.size(), collectionPath.size() - prefix.size() - suffix.size());
    // A slash left in the id means a deeper path: "tracks/T/x/y/markers" leaves "T/x/y" and gives
    // "", so it is not taken for the markers of T.
    return id.isEmpty() || id.contains(QLatin1Char('/')) ? QString() : id;
}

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

ValueMap withTrackAccess(ValueMap record, const TrackAccess& track) {
    record.insert(QStringLiteral("track_ref"), Value(track.trackPath));
    record.insert(QStringLiteral("read_allowed"), track.readAllowed);
    record.insert(QStringLiteral("track_is_deleted"), track.isDeleted);
    return record;
}

ValueMap markerRecordOf(const ValueMap& stored, const TrackAccess& track) {
    return withTrackAccess(indexRecordOf(stored), track);
}

} // namespace tc::searchindex
