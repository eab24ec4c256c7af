/*
 * Turns a document in REST JSON, where each field's value is wrapped in an object naming its type,
 * into a plain JSON record. searchRecordFromDocument passes the fields one by one to attribute,
 * which unwraps a value and calls itself for the contents of lists and maps. documentPath shortens
 * full resource names, both for references and for the document's own name.
 */
#include "support/search_records.h"

#include <QDateTime>
#include <QJsonArray>

namespace tc::testing {

namespace {

// "projects/P/databases/D/documents/users/u1" -> "users/u1".
QString documentPath(const QString& name) {
    // The first marker counts, so "projects/P/databases/D/documents/a/documents/b" gives
    // "a/documents/b"; a name without one comes back unchanged.
    static const QString marker = QStringLiteral("/documents/");
    const qsizetype at = name.indexOf(marker);
    return at < 0 ? name : name.mid(at + marker.size());
}

QJsonValue attribute(const QJsonObject& value) {
    if (value.contains(QLatin1String("stringValue")))
        return value.value(QLatin1String("stringValue"));
    if (value.contains(QLatin1String("booleanValue")))
        return value.value(QLatin1String("booleanValue"));
    // REST JSON carries 64-bit integers as strings, so "42" has to be parsed to become the number
    // 42.
    if (value.contains(QLatin1String("integerValue")))
        return value.value(QLatin1String("integerValue")).toString().toLongLong();
    if (value.contains(QLatin1String("doubleValue")))
        return value.value(QLatin1String("doubleValue")).toDouble();
    if (value.contains(QLatin1String("timestampValue")))
        return QDateTime::fromString(value.value(QLatin1String("timestampValue")).toString(),
                                     Qt::ISODateWithMs)
            .toMSecsSinceEpoch();
    if (value.contains(QLatin1String("referenceValue")))
        return documentPath(value.value(QLatin1String("referenceValue")).toString());
    // When "values" is absent, the chained lookups give an empty array, so the result is an empty
    // list.
    if (value.contains(QLatin1String("arrayValue"))) {
        QJsonArray out;
        const QJsonArray items = value.value(QLatin1String("arrayValue"))
                                     .toObject()
                                     .value(QLatin1String("values"))
                                     .toArray();
        for (const QJsonValue& item : items)
            out.append(attribute(item.toObject()));
        return out;
    }
    if (value.contains(QLatin1String("mapValue"))) {
        QJsonObject out;
        const QJsonObject fields = value.value(QLatin1String("mapValue"))
                                       .toObject()
                                       .value(QLatin1String("fields"))
                                       .toObject();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            out.insert(it.key(), attribute(it.value().toObject()));
        return out;
    }
    return QJsonValue::Null;
}

} // namespace

QJsonObject searchRecordFromDocument(const QJsonObject& document) {
    QJsonObject record;
    const QJsonObject fields = document.value(QLatin1String("fields")).toObject();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        record.insert(it.key(), attribute(it.value().toObject()));
    const QString path = documentPath(document.value(QLatin1String("name")).toString());
    // Set after the fields, so the id from the path ("users/u1" gives "u1") replaces a field that
    // is itself called objectID.
    record.insert(QStringLiteral("objectID"), path.section(QLatin1Char('/'), -1));
    return record;
}

} // namespace tc::testing
