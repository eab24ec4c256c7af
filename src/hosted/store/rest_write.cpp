/*
 * Builds the JSON of one commit write by parting a write's values into stored fields and
 * transforms. A set is walked as one tree of maps, while an update goes key by key, each key being
 * a dotted path that is unfolded into nested maps and listed in the mask. Both kinds then share
 * the encoding at the end. The caller's write is not changed: extraction works on copies.
 */
#include "hosted/store/rest_write.h"

#include "core/store/field_paths.h"
#include "hosted/store/value_codec.h"

#include <QJsonArray>

namespace tc::hosted::rest {

namespace {

// The transform a write-only value stands for at path, or none for a stored
// value.
std::optional<Result<QJsonObject>>
transformOf(const Value& value, const QStringList& path, const QString& database) {
    // The result has three outcomes: no value for something to store as it is, an object for a
    // transform, and an error when an element of an array union cannot be encoded. Callers test
    // the optional first, then the Result in it.
    QJsonObject transform{{QStringLiteral("fieldPath"), encodeFieldPath(path)}};
    if (value.is(Value::Type::ServerTimestamp)) {
        transform.insert(QStringLiteral("setToServerValue"), QStringLiteral("REQUEST_TIME"));
        return Result<QJsonObject>(transform);
    }
    if (value.is(Value::Type::ArrayUnion)) {
        QJsonArray values;
        for (const Value& element : value.arrayUnionElements()) {
            Result<QJsonObject> encoded = encodeValue(element, database);
            if (!encoded)
                return Result<QJsonObject>(encoded.error());
            values.append(*encoded);
        }
        transform.insert(QStringLiteral("appendMissingElements"),
                         QJsonObject{{QStringLiteral("values"), values}});
        return Result<QJsonObject>(transform);
    }
    return std::nullopt;
}

// Moves the write-only values out of data (through maps, where they may
// stand) into transforms at prefix + their key.
Status extractTransforms(ValueMap& data,
                         const QStringList& prefix,
                         const QString& database,
                         QJsonArray& transforms) {
    // Keys are collected and removed after the loop, since removing them during it would disturb
    // the iteration. From {a: {n: 1, t: server timestamp}} the data keeps {a: {n: 1}} and the
    // transform gets the path a.t. A map that loses all its keys stays behind as an empty map.
    QStringList moved;
    for (auto& [key, value] : data) {
        const QStringList path = prefix + QStringList{key};
        if (auto transform = transformOf(value, path, database)) {
            if (!*transform)
                return transform->error();
            transforms.append(**transform);
            moved << key;
        } else if (value.is(Value::Type::Map)) {
            if (Status s = extractTransforms(value.mutableMap(), path, database, transforms); !s)
                return s;
        }
    }
    for (const QString& key : moved)
        data.remove(key);
    return Done{};
}

// Puts value at path inside data, creating the maps on the way.
void placeAt(ValueMap& data, const QStringList& path, Value value) {
    // The path must have at least one segment. Maps already on the way are kept, so a.b and a.c
    // end up side by side in a; anything else found there gives way to an empty map.
    ValueMap* map = &data;
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        Value& next = (*map)[path[i]];
        if (!next.is(Value::Type::Map))
            next = Value(ValueMap{});
        map = &next.mutableMap();
    }
    map->insert(path.last(), std::move(value));
}

} // namespace

Result<QJsonObject> toRestWrite(const WriteBatch::Write& write, const QString& database) {
    QJsonArray transforms;
    ValueMap fields;
    QJsonObject rest;
    if (write.kind == WriteBatch::Write::Kind::Set) {
        fields = write.data;
        if (Status s = extractTransforms(fields, {}, database, transforms); !s)
            return s.error();
    } else {
        QJsonArray mask;
        for (const auto& [key, value] : write.data) {
            QString reason;
            const auto path = splitFieldPath(key, &reason);
            if (!path)
                return Error{ErrorCode::InvalidArgument,
                             QStringLiteral("Invalid field path \"%1\": %2").arg(key, reason)};
            // A transformed key stays out of both fields and mask: in the mask without a field it
            // would ask for a deletion. So {a.b: 1, t: server timestamp} gives the fields {a: {b:
            // 1}}, the mask [a.b] and a transform at t.
            if (auto transform = transformOf(value, *path, database)) {
                if (!*transform)
                    return transform->error();
                transforms.append(**transform);
                continue;
            }
            Value stored = value;
            if (stored.is(Value::Type::Map)) {
                if (Status s = extractTransforms(stored.mutableMap(), *path, database, transforms);
                    !s)
                    return s.error();
            }
            placeAt(fields, *path, std::move(stored));
            mask.append(encodeFieldPath(*path));
        }
        // Added even when the mask is empty, as when each value became a transform: without a mask
        // the write would replace the whole document.
        rest.insert(QStringLiteral("updateMask"),
                    QJsonObject{{QStringLiteral("fieldPaths"), mask}});
        rest.insert(QStringLiteral("currentDocument"),
                    QJsonObject{{QStringLiteral("exists"), true}});
    }
    Result<QJsonObject> encoded = encodeFields(fields, database);
    if (!encoded)
        return encoded.error();
    rest.insert(
        QStringLiteral("update"),
        QJsonObject{{QStringLiteral("name"), documentName(database, write.reference.path())},
                    {QStringLiteral("fields"), *encoded}});
    if (!transforms.isEmpty())
        rest.insert(QStringLiteral("updateTransforms"), transforms);
    return rest;
}

} // namespace tc::hosted::rest
