/*
 * Walks dotted field paths through nested maps and tests documents against query filters;
 * matchesFilters runs matchesFilter on the filters until one fails, and each test finds its value
 * with lookupField.
 */
#include "core/store/field_paths.h"

#include "core/store/value_order.h"

#include <algorithm>

namespace tc {

std::optional<QStringList> splitFieldPath(const QString& path, QString* error) {
    // "a..b" splits into "a", "" and "b" and is refused for the middle one.
    const QStringList segments = path.split(QLatin1Char('.'));
    for (const QString& segment : segments) {
        if (segment.isEmpty()) {
            if (error) {
                *error =
                    path.isEmpty()
                        ? QStringLiteral("A field path must not be empty.")
                        : QStringLiteral("The field path \"%1\" has an empty segment.").arg(path);
            }
            return std::nullopt;
        }
    }
    return segments;
}

const Value* lookupField(const ValueMap& data, const QString& path) {
    qsizetype dot = path.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        return data.find(path);
    }
    const ValueMap* map = &data;
    qsizetype start = 0;
    // For "a.b.c" the segments are "a", "b" and then, with no dot left, the rest "c", whose value
    // is returned. The result points into the caller's data.
    while (true) {
        const QString segment = path.mid(start, dot < 0 ? -1 : dot - start);
        const Value* value = map->find(segment);
        if (!value || dot < 0) {
            return value;
        }
        if (!value->is(Value::Type::Map)) {
            return nullptr;
        }
        map = &value->toMap();
        start = dot + 1;
        dot = path.indexOf(QLatin1Char('.'), start);
    }
}

bool matchesFilter(const ValueMap& data, const FieldFilter& filter) {
    const Value* value = lookupField(data, filter.fieldPath);
    if (!value) {
        return false;
    }
    if (filter.op == FilterOperator::Equal) {
        return valuesEquivalent(*value, filter.value);
    }
    // Operators other than Equal are tested as list membership: with the value 2, the list [1, 2]
    // matches and a plain 2 does not.
    if (!value->is(Value::Type::List)) {
        return false;
    }
    const ValueList& list = value->toList();
    return std::any_of(list.begin(), list.end(), [&](const Value& element) {
        return valuesEquivalent(element, filter.value);
    });
}

bool matchesFilters(const ValueMap& data, const std::vector<FieldFilter>& filters) {
    // An empty filter list matches every document.
    return std::all_of(filters.begin(), filters.end(), [&](const FieldFilter& filter) {
        return matchesFilter(data, filter);
    });
}

} // namespace tc
