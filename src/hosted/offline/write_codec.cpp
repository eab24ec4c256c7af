/*
 * Turns queued write batches and document data into compact JSON bytes and back. A batch runs from
 * encodeWrites through a pair of functions that call each other for nested maps, and the decoders
 * mirror that path. Server timestamps, array unions and maps are handled here; other values go to
 * the rest codec. Nothing is kept between calls, and decoding stops at the first error, so a
 * caller gets a whole batch or none.
 */
#include "hosted/offline/write_codec.h"

#include "hosted/store/value_codec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tc::hosted::offline {

namespace {

// These names are part of the stored format, shared by the encoders and decoders. Changing one
// makes entries already on disk unrecognisable to decodeWriteValue.
const QString kServerTimestamp = QStringLiteral("serverTimestamp");
const QString kArrayUnion = QStringLiteral("arrayUnion");
const QString kMapValue = QStringLiteral("mapValue");
const QString kFields = QStringLiteral("fields");
const QString kValues = QStringLiteral("values");

Error damaged(const QString& what) {
    return Error{ErrorCode::DataLoss,
                 QStringLiteral("The offline cache holds a damaged %1.").arg(what)};
}

// Declared ahead because maps and values encode each other, to whatever depth the data has.
QJsonObject encodeWriteValue(const Value& value, const QString& database);

QJsonObject encodeWriteMap(const ValueMap& map, const QString& database) {
    QJsonObject fields;
    for (const auto& [key, value] : map)
        fields.insert(key, encodeWriteValue(value, database));
    return fields;
}

// Maps are walked here instead of being handed whole to the rest codec, because a marker may sit
// inside one. For example, a map a holding b = server timestamp becomes
// {"mapValue":{"fields":{"b":{"serverTimestamp":true}}}}.
QJsonObject encodeWriteValue(const Value& value, const QString& database) {
    if (value.is(Value::Type::ServerTimestamp))
        return {{kServerTimestamp, true}};
    if (value.is(Value::Type::ArrayUnion)) {
        QJsonArray values;
        for (const Value& element : value.arrayUnionElements())
            values.append(encodeWriteValue(element, database));
        return {{kArrayUnion, QJsonObject{{kValues, values}}}};
    }
    if (value.is(Value::Type::Map))
        return {{kMapValue, QJsonObject{{kFields, encodeWriteMap(value.toMap(), database)}}}};
    // Writes passed validateWrite: every other value has a stored form.
    Result<QJsonObject> encoded = rest::encodeValue(value, database);
    return encoded ? encoded.value() : QJsonObject{};
}

Result<Value> decodeWriteValue(const QJsonObject& json);

Result<ValueMap> decodeWriteMap(const QJsonObject& fields) {
    ValueMap map;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        Result<Value> value = decodeWriteValue(it.value().toObject());
        if (!value)
            return value.error();
        map.insert(it.key(), std::move(value).value());
    }
    return map;
}

// The form is recognised by which key is present, so the markers and maps must be tested before
// the rest codec gets what is left.
Result<Value> decodeWriteValue(const QJsonObject& json) {
    if (json.contains(kServerTimestamp))
        return Value::serverTimestamp();
    if (json.contains(kArrayUnion)) {
        ValueList elements;
        for (const QJsonValue& element :
             json.value(kArrayUnion).toObject().value(kValues).toArray()) {
            Result<Value> value = decodeWriteValue(element.toObject());
            if (!value)
                return value.error();
            elements.push_back(std::move(value).value());
        }
        return Value::arrayUnion(std::move(elements));
    }
    if (json.contains(kMapValue)) {
        Result<ValueMap> map =
            decodeWriteMap(json.value(kMapValue).toObject().value(kFields).toObject());
        if (!map)
            return map.error();
        return Value(std::move(map).value());
    }
    Result<Value> value = rest::decodeValue(json);
    // The codec's own error is replaced, so that an unreadable stored value is reported as data
    // loss whatever the codec called it. The callers above pass this error on unchanged.
    if (!value)
        return damaged(QStringLiteral("value"));
    return value;
}

} // namespace

// The array keeps the order of the writes, which matters when two of them touch the same document.
QByteArray encodeWrites(const std::vector<WriteBatch::Write>& writes, const QString& database) {
    QJsonArray array;
    for (const WriteBatch::Write& write : writes) {
        // Every kind but Set is stored as "update", so a further kind would need its own name here
        // and in decodeWrites.
        array.append(QJsonObject{
            {QStringLiteral("kind"),
             write.kind == WriteBatch::Write::Kind::Set ? QStringLiteral("set")
                                                        : QStringLiteral("update")},
            {QStringLiteral("path"), write.reference.path()},
            {kFields, encodeWriteMap(write.data, database)},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Bytes that are not JSON give a null document, which fails the array test; an empty array gives
// an empty batch, not an error.
Result<std::vector<WriteBatch::Write>> decodeWrites(const QByteArray& bytes) {
    const QJsonDocument json = QJsonDocument::fromJson(bytes);
    if (!json.isArray())
        return damaged(QStringLiteral("write"));
    std::vector<WriteBatch::Write> writes;
    for (const QJsonValue& element : json.array()) {
        const QJsonObject object = element.toObject();
        const QString kind = object.value(QStringLiteral("kind")).toString();
        const auto reference =
            DocumentReference::tryParse(object.value(QStringLiteral("path")).toString());
        // The kind must be checked before the write is built, since the choice below takes
        // whatever is not "set" for an update.
        if (!reference || (kind != QStringLiteral("set") && kind != QStringLiteral("update")))
            return damaged(QStringLiteral("write"));
        Result<ValueMap> data = decodeWriteMap(object.value(kFields).toObject());
        if (!data)
            return data.error();
        writes.push_back({kind == QStringLiteral("set") ? WriteBatch::Write::Kind::Set
                                                        : WriteBatch::Write::Kind::Update,
                          *reference,
                          std::move(data).value()});
    }
    return writes;
}

// Goes straight to the rest codec without this format's write markers, so the data should hold
// concrete values, with server timestamps and unions already applied.
QByteArray encodeData(const ValueMap& data, const QString& database) {
    Result<QJsonObject> fields = rest::encodeFields(data, database);
    return QJsonDocument(fields ? fields.value() : QJsonObject{}).toJson(QJsonDocument::Compact);
}

// Empty bytes are data loss, whereas "{}" passes the object test and reaches the codec as a
// document without fields.
Result<ValueMap> decodeData(const QByteArray& bytes) {
    const QJsonDocument json = QJsonDocument::fromJson(bytes);
    if (!json.isObject())
        return damaged(QStringLiteral("document"));
    Result<ValueMap> data = rest::decodeFields(json.object());
    if (!data)
        return damaged(QStringLiteral("document"));
    return data;
}

} // namespace tc::hosted::offline
