#pragma once

#include "core/values/error.h"
#include "core/values/value.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace tc {

// The enums that documents and preferences store by value name. The
// enumerators are spelt exactly as stored (names are compared case-sensitively),
// in their stored order.

// The user's sort order of a playlist's tracks.
enum class TrackSortingType { ALPHABETICALY, NEWEST_FIRST, OLDEST_FIRST, CUSTOM };

// What happens when a track ends.
enum class PlaylistAutoplayMode {
    PLAY_TRACK_THEN_STOP,
    AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST,
    AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST,
};

// The section of a search hit.
enum class SearchResultType { SET, PLAYLIST, TRACK, NOTE };

// The kind of value an audit-log change holds.
enum class FieldType {
    lk_integer,
    lk_double,
    lk_string,
    lk_boolean,
    lk_color,
    lk_image_path,
    lk_video_path,
    lk_audio_path,
    lk_date_time,
    lk_lat_lng,
};

// The collection an audit-log change belongs to; tracks_SUB_markers stands for
// the markers under a track.
enum class CollectionName { sets, playlists, tracks, tracks_SUB_markers };

// Names of each enum: the type's name and the value names in declaration order.
template <typename E> struct EnumTraits;

template <> struct EnumTraits<TrackSortingType> {
    static constexpr std::string_view typeName = "TrackSortingType";
    static constexpr std::array<std::string_view, 4> names{
        "ALPHABETICALY", "NEWEST_FIRST", "OLDEST_FIRST", "CUSTOM"};
};

template <> struct EnumTraits<PlaylistAutoplayMode> {
    static constexpr std::string_view typeName = "PlaylistAutoplayMode";
    static constexpr std::array<std::string_view, 3> names{
        "PLAY_TRACK_THEN_STOP",
        "AUTOPLAY_NEXT_TRACK_THEN_STOP_AT_END_OF_PLAYLIST",
        "AUTOPLAY_NEXT_TRACK_THEN_LOOP_PLAYLIST"};
};

template <> struct EnumTraits<SearchResultType> {
    static constexpr std::string_view typeName = "SearchResultType";
    static constexpr std::array<std::string_view, 4> names{"SET", "PLAYLIST", "TRACK", "NOTE"};
};

template <> struct EnumTraits<FieldType> {
    static constexpr std::string_view typeName = "FieldType";
    static constexpr std::array<std::string_view, 10> names{"lk_integer",
                                                            "lk_double",
                                                            "lk_string",
                                                            "lk_boolean",
                                                            "lk_color",
                                                            "lk_image_path",
                                                            "lk_video_path",
                                                            "lk_audio_path",
                                                            "lk_date_time",
                                                            "lk_lat_lng"};
};

template <> struct EnumTraits<CollectionName> {
    static constexpr std::string_view typeName = "CollectionName";
    static constexpr std::array<std::string_view, 4> names{
        "sets", "playlists", "tracks", "tracks_SUB_markers"};
};

namespace detail {
inline QString toQString(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace detail

// Every value of E, in declaration order.
template <typename E> constexpr auto enumValues() {
    std::array<E, EnumTraits<E>::names.size()> out{};
    for (size_t i = 0; i < out.size(); ++i) {
        out.at(i) = static_cast<E>(i);
    }
    return out;
}

// The stored form of a value: its name.
template <typename E> QString serializeEnum(E value) {
    return detail::toQString(EnumTraits<E>::names.at(static_cast<size_t>(value)));
}

// The value whose name equals the text exactly; none for none or an unknown name.
template <typename E> std::optional<E> deserializeEnum(const std::optional<QString>& name) {
    if (!name) {
        return std::nullopt;
    }
    const auto& names = EnumTraits<E>::names;
    for (size_t i = 0; i < names.size(); ++i) {
        if (*name ==
            QLatin1String(names.at(i).data(), static_cast<qsizetype>(names.at(i).size()))) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

// The in-memory document value of an enum value (mapToFirestore writes its name).
template <typename E> Value enumValue(E value) {
    return Value(EnumValue{detail::toQString(EnumTraits<E>::typeName), serializeEnum(value)});
}

// Reads an enum from a document value: an enum value of type E, or a stored
// name. An unknown name, null, or an enum value of another type gives none;
// a value of another kind throws ConversionError.
template <typename E> std::optional<E> enumFromValue(const Value& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    if (const auto* e = value.getIf<EnumValue>()) {
        if (e->enumType != detail::toQString(EnumTraits<E>::typeName)) {
            return std::nullopt;
        }
        return deserializeEnum<E>(e->name);
    }
    return deserializeEnum<E>(value.toString());
}

} // namespace tc
