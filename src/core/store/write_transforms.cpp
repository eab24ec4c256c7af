/*
 * Checks the writes of a batch and computes the data a document holds afterwards. validateWrite()
 * has to pass first: the apply functions do not check again, and they neither search lists for
 * special values nor look for conflicting paths. applySet() edits the data it was handed, while
 * applyUpdate() starts from a copy of the current data and writes each key into it. Both take the
 * commit time as an argument, so nothing here reads a clock and one commit can give all its
 * timestamps the same value.
 */
#include "core/store/write_transforms.h"

#include "core/store/field_paths.h"
#include "core/store/value_order.h"

#include <algorithm>

namespace tc {

namespace {

Error invalid(const QString& message) {
    return Error{ErrorCode::InvalidArgument, message};
}

// Checks one value of write data. inList: the value is a list element.
std::optional<Error> checkValue(const Value& value, const QString& field, bool inList) {
    switch (value.type()) {
    case Value::Type::Color:
    case Value::Type::Enum:
        return invalid(QStringLiteral("The field \"%1\" holds a %2, which the database cannot "
                                      "store; convert the data with mapToFirestore first.")
                           .arg(field, value.typeName()));
    case Value::Type::ServerTimestamp:
        if (inList) {
            return invalid(QStringLiteral("The field \"%1\" has a server timestamp inside a list, "
                                          "which is not supported.")
                               .arg(field));
        }
        return std::nullopt;
    case Value::Type::ArrayUnion:
        if (inList) {
            return invalid(QStringLiteral("The field \"%1\" has an array union inside a list, "
                                          "which is not supported.")
                               .arg(field));
        }
        for (const Value& element : value.arrayUnionElements()) {
            if (element.is(Value::Type::List)) {
                return invalid(
                    QStringLiteral("The array union of \"%1\" holds a list; lists cannot "
                                   "directly contain lists.")
                        .arg(field));
            }
            if (auto error = checkValue(element, field, true)) {
                return error;
            }
        }
        return std::nullopt;
    case Value::Type::List:
        for (const Value& element : value.toList()) {
            // Only direct nesting is refused; [{b: [1]}] passes, since the inner list is reached
            // through a map.
            if (element.is(Value::Type::List)) {
                return invalid(QStringLiteral("The field \"%1\" holds a list inside a list; "
                                              "lists cannot directly contain lists.")
                                   .arg(field));
            }
            if (auto error = checkValue(element, field, true)) {
                return error;
            }
        }
        return std::nullopt;
    case Value::Type::Map:
        for (const auto& [key, nested] : value.toMap()) {
            if (key.isEmpty()) {
                return invalid(
                    QStringLiteral("The field \"%1\" holds a map with an empty key.").arg(field));
            }
            // inList is passed on through the map, so a server timestamp under the key t of a map
            // in the list "a" is still refused, and the message names it "a.t".
            if (auto error = checkValue(nested, field + QLatin1Char('.') + key, inList)) {
                return error;
            }
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Each element is compared with result as it grows, which also drops repeats within elements;
// repeats already in current are kept. [1, 1] joined with [2, 2.0, 1] gives [1, 1, 2], as 2 and
// 2.0 are equivalent. A null current counts as an empty list.
Value dedupedUnion(const ValueList* current, const ValueList& elements) {
    ValueList result = current ? *current : ValueList{};
    for (const Value& element : elements) {
        const bool present = std::any_of(result.begin(), result.end(), [&](const Value& v) {
            return valuesEquivalent(v, element);
        });
        if (!present) {
            result.push_back(element);
        }
    }
    return Value(std::move(result));
}

// Resolves the specials inside a value that is written whole.
Value resolve(const Value& value, Timestamp commitTime) {
    switch (value.type()) {
    case Value::Type::ServerTimestamp:
        return Value(commitTime);
    case Value::Type::ArrayUnion:
        return dedupedUnion(nullptr, value.arrayUnionElements());
    case Value::Type::Map: {
        Value copy = value;
        for (auto& entry : copy.mutableMap()) {
            // Other entries stay as copied. Lists are not entered, which relies on validateWrite()
            // having refused specials inside them.
            if (entry.second.is(Value::Type::Map) ||
                entry.second.is(Value::Type::ServerTimestamp) ||
                entry.second.is(Value::Type::ArrayUnion)) {
                entry.second = resolve(entry.second, commitTime);
            }
        }
        return copy;
    }
    default:
        return value;
    }
}

bool hasSpecials(const ValueMap& map) {
    return std::any_of(map.begin(), map.end(), [](const auto& entry) {
        const Value& v = entry.second;
        return v.is(Value::Type::ServerTimestamp) || v.is(Value::Type::ArrayUnion) ||
               (v.is(Value::Type::Map) && hasSpecials(v.toMap()));
    });
}

// Walks one segment per call, and the last one receives the value. For the path a.b.c in {a: 5},
// the 5 is replaced by an empty map, b is created inside it, and c is set there: {a: {b: {c:
// value}}}. segments must not be empty.
void setAtPath(ValueMap& map, const QStringList& segments, qsizetype index, Value value) {
    const QString& segment = segments[index];
    if (index == segments.size() - 1) {
        map.insert(segment, std::move(value));
        return;
    }
    Value* child = map.find(segment);
    if (!child || !child->is(Value::Type::Map)) {
        map.insert(segment, Value(ValueMap{}));
        child = map.find(segment);
    }
    setAtPath(child->mutableMap(), segments, index + 1, std::move(value));
}

} // namespace

Status validateWrite(const WriteBatch::Write& write) {
    const bool update = write.kind == WriteBatch::Write::Kind::Update;
    // Stays empty for a set, whose keys are literal, so the prefix check below has nothing to
    // compare.
    std::vector<QStringList> paths;
    for (const auto& [key, value] : write.data) {
        if (key.isEmpty()) {
            return invalid(QStringLiteral("Field names must not be empty (document %1).")
                               .arg(write.reference.path()));
        }
        if (update) {
            QString error;
            auto segments = splitFieldPath(key, &error);
            if (!segments) {
                return invalid(error);
            }
            paths.push_back(std::move(*segments));
        }
        if (auto error = checkValue(value, key, false)) {
            return *error;
        }
    }
    // An update may not name a field and a field inside it ("a" and "a.b").
    for (size_t i = 0; i < paths.size(); ++i) {
        for (size_t j = 0; j < paths.size(); ++j) {
            const QStringList& shorter = paths[i];
            const QStringList& longer = paths[j];
            // Both orders of each pair are tried, so the position of the keys in data does not
            // matter. Whole segments are compared: "a" conflicts with "a.b", while "ab" with "a.b"
            // and "a.b" with "a.c" pass. Without this, the result would depend on which key
            // applyUpdate() writes last.
            if (i != j && shorter.size() < longer.size() &&
                std::equal(shorter.begin(), shorter.end(), longer.begin())) {
                return invalid(
                    QStringLiteral("The update names both \"%1\" and \"%2\" inside it.")
                        .arg(shorter.join(QLatin1Char('.')), longer.join(QLatin1Char('.'))));
            }
        }
    }
    return Done{};
}

// Array unions met here start from an empty list, since this data replaces the old document whole.
void resolveInPlace(ValueMap& map, Timestamp commitTime) {
    for (auto& entry : map) {
        Value& value = entry.second;
        if (value.is(Value::Type::ServerTimestamp)) {
            value = Value(commitTime);
        } else if (value.is(Value::Type::ArrayUnion)) {
            value = dedupedUnion(nullptr, value.arrayUnionElements());
        } else if (value.is(Value::Type::Map) && hasSpecials(value.toMap())) {
            resolveInPlace(value.mutableMap(), commitTime);
        }
    }
}

ValueMap applySet(ValueMap data, Timestamp commitTime) {
    if (hasSpecials(data)) {
        resolveInPlace(data, commitTime);
    }
    return data;
}

ValueMap applyUpdate(const ValueMap& current, const ValueMap& data, Timestamp commitTime) {
    ValueMap result = current;
    for (const auto& [key, value] : data) {
        Value resolved;
        if (value.is(Value::Type::ArrayUnion)) {
            // The stored list comes from current, which this loop leaves unchanged; a missing or
            // non-list field gives a null list and so a fresh one.
            const Value* existing = lookupField(current, key);
            const ValueList* list =
                existing && existing->is(Value::Type::List) ? &existing->toList() : nullptr;
            resolved = dedupedUnion(list, value.arrayUnionElements());
        } else {
            resolved = resolve(value, commitTime);
        }
        if (!key.contains(QLatin1Char('.'))) {
            result.insert(key, std::move(resolved));
            continue;
        }
        // With current {n: 1} and the key m.t, the result is {n: 1, m: {t: value}}; n is kept
        // because result began as a copy.
        setAtPath(result, key.split(QLatin1Char('.')), 0, std::move(resolved));
    }
    return result;
}

} // namespace tc
