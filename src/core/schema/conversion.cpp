/*
 * Converts document data in both directions between its stored and in-memory forms.
 * mapFromFirestore and mapToFirestore walk a map entry by entry and hand each value to a helper
 * that calls them again for nested maps, so the same steps apply at each depth. Lists are
 * dispatched on their first element, and the kinds that need it are checked for uniformity before
 * conversion. Keys are passed down to the helpers only to name the field in an error.
 */
#include "core/schema/conversion.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tc {

namespace {

const QString kUtilDataKey = QStringLiteral("firestoreUtilData");

[[noreturn]] void throwListError(const QString& key, const Value& first, const Value& element) {
    throw ConversionError(
        QStringLiteral("Field \"%1\": a list whose first element is a %2 holds a %3 (%4).")
            .arg(key, first.typeName(), element.typeName(), element.debugString()));
}

// Checks that every element of list has the kind of its first element.
void requireUniformList(const QString& key, const ValueList& list) {
    // The list must not be empty; the callers return early for an empty list before they choose a
    // case.
    const Value& first = list.front();
    for (const Value& element : list) {
        if (element.type() != first.type()) {
            throwListError(key, first, element);
        }
    }
}

Value fromStoreValue(const QString& key, const Value& value) {
    switch (value.type()) {
    case Value::Type::Map:
        return mapFromFirestore(value.toMap());
    case Value::Type::List: {
        const ValueList& list = value.toList();
        if (list.empty()) {
            return value;
        }
        switch (list.front().type()) {
        case Value::Type::Timestamp:
        case Value::Type::GeoPoint:
            // The in-memory forms are the stored ones; only the kinds are checked.
            requireUniformList(key, list);
            return value;
        case Value::Type::Map: {
            requireUniformList(key, list);
            ValueList out;
            out.reserve(list.size());
            for (const Value& element : list) {
                out.emplace_back(mapFromFirestore(element.toMap()));
            }
            return out;
        }
        default:
            return value;
        }
    }
    default:
        return value;
    }
}

Value toStoreScalar(const Value& value) {
    switch (value.type()) {
    case Value::Type::Color:
        return value.toColor().toCssString();
    case Value::Type::Enum:
        return value.toEnum().name;
    case Value::Type::Map:
        return mapToFirestore(value.toMap());
    default:
        return value;
    }
}

Value toStoreValue(const QString& key, const Value& value) {
    if (!value.is(Value::Type::List)) {
        return toStoreScalar(value);
    }
    const ValueList& list = value.toList();
    if (list.empty()) {
        return value;
    }
    switch (list.front().type()) {
    case Value::Type::GeoPoint:
        requireUniformList(key, list);
        return value;
    case Value::Type::Color:
    case Value::Type::Enum:
    case Value::Type::Map: {
        requireUniformList(key, list);
        ValueList out;
        out.reserve(list.size());
        for (const Value& element : list) {
            out.push_back(toStoreScalar(element));
        }
        return out;
    }
    default:
        return value;
    }
}

} // namespace

ValueMap& mergeNestedFields(ValueMap& data) {
    // Dotted entries grouped by their first segment, in order of appearance,
    // each re-keyed to the rest of its key.
    std::vector<std::pair<QString, ValueMap>> groups;
    ValueMap plain;
    for (const auto& [key, value] : data) {
        // Splits at the first dot only: "a.c.d" goes to group "a" under the key "c.d", and the
        // recursive call below splits the rest.
        const qsizetype dot = key.indexOf(QLatin1Char('.'));
        if (dot < 0) {
            plain.insert(key, value);
            continue;
        }
        const QString first = key.left(dot);
        auto group = std::find_if(
            groups.begin(), groups.end(), [&](const auto& g) { return g.first == first; });
        if (group == groups.end()) {
            groups.emplace_back(first, ValueMap());
            group = std::prev(groups.end());
        }
        group->second.insert(key.mid(dot + 1), value);
    }
    // From here data holds just the undotted entries, so looking up a group's first segment finds
    // the value stored plainly there, if there is one.
    data = std::move(plain);

    for (auto& [first, entries] : groups) {
        // Folded before merging, and merged one level deep: with {a.b.c: 1, a: {b: {d: 2}}} the
        // group becomes {b: {c: 1}}, whose b replaces the existing one, giving {a: {b: {c: 1}}}.
        mergeNestedFields(entries);
        const Value* existing = data.find(first);
        ValueMap merged =
            existing && existing->is(Value::Type::Map) ? existing->toMap() : ValueMap();
        for (const auto& [key, value] : entries) {
            merged.insert(key, value);
        }
        data.insert(first, std::move(merged));
    }

    // Catches dotted keys inside maps that were already nested, such as {a: {b.c: 1}}, which the
    // loops above do not split.
    for (auto& entry : data) {
        if (entry.second.is(Value::Type::Map)) {
            mergeNestedFields(entry.second.mutableMap());
        }
    }
    return data;
}

ValueMap mergeNestedFields(ValueMap&& data) {
    ValueMap out = std::move(data);
    // out is a named lvalue, so this picks the in-place overload rather than calling itself.
    mergeNestedFields(out);
    return out;
}

ValueMap mapFromFirestore(ValueMap data) {
    mergeNestedFields(data);
    // Removed after folding, so that a key such as "firestoreUtilData.x", which folds into this
    // entry, goes with it.
    data.remove(kUtilDataKey);
    for (auto& entry : data) {
        entry.second = fromStoreValue(entry.first, entry.second);
    }
    return data;
}

// There is no folding in this direction: dotted keys are kept as they are.
ValueMap mapToFirestore(ValueMap data) {
    data.remove(kUtilDataKey);
    for (auto& entry : data) {
        entry.second = toStoreValue(entry.first, entry.second);
    }
    return data;
}

// Only the top level is filtered; nulls inside nested maps or lists stay.
ValueMap withoutNulls(ValueMap data) {
    ValueMap out;
    for (auto& [key, value] : data) {
        if (!value.isNull()) {
            out.insert(key, std::move(value));
        }
    }
    return out;
}

DocumentReference toRef(const QString& path) {
    return DocumentReference(path);
}

std::optional<Color> getSchemaColor(const Value& value) {
    if (const auto* text = value.getIf<QString>()) {
        return Color::fromCssString(*text);
    }
    if (const auto* color = value.getIf<Color>()) {
        return *color;
    }
    return std::nullopt;
}

namespace detail {

void throwCastError(const Value& value, const char* wanted) {
    throw ConversionError(
        QStringLiteral("Expected a %1 but found a %2 (%3).")
            .arg(QString::fromUtf8(wanted), value.typeName(), value.debugString()));
}

qint64 castToInteger(const Value& value) {
    if (const auto* i = value.getIf<qint64>()) {
        return *i;
    }
    if (const auto* d = value.getIf<double>()) {
        // 2^63 is exact as a double; the range is [-2^63, 2^63).
        constexpr double kLimit = 9223372036854775808.0;
        // NaN and infinities fail isfinite, and 3.5 fails because trunc gives 3.0. The range test
        // must precede the cast, as converting an out-of-range double to an integer is undefined;
        // the upper bound is exclusive since 2^63 itself does not fit.
        if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -kLimit && *d < kLimit) {
            return static_cast<qint64>(*d);
        }
    }
    throwCastError(value, "integer");
}

} // namespace detail

} // namespace tc
