/*
 * Converts between the program's values and the JSON objects of the database's REST interface, in
 * both directions. encodeValue and encodeFields call each other to walk nested maps and lists, and
 * decodeValue and decodeFields do the same on the way back. Failures travel up as Result errors:
 * the first bad value anywhere in a tree ends the whole conversion, so no caller gets a partly
 * converted map. decodeDocument adds the name and the two times to that, and
 * decodeDocumentsLeavingOutBad turns its errors into log lines. No state is kept between calls.
 */
#include "hosted/store/value_codec.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace tc::hosted::rest {

namespace {

// `what` is the REST kind or "value" or "document", so a bad integer reads "... answered with a
// malformed integerValue."
Error malformed(const QString& what) {
    return Error{ErrorCode::Internal,
                 QStringLiteral("The document database answered with a malformed %1.").arg(what)};
}

// JSON has no literal for NaN or the infinities, so these three travel as strings and every other
// double as a plain number.
QJsonValue encodeDouble(double d) {
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return d;
}

// Accepts a number, one of the three special words, or a number written as a string ("1.5" gives
// 1.5). Null, a boolean or an object reads as an empty string here, which does not parse, and so
// gives none.
std::optional<double> decodeDouble(const QJsonValue& json) {
    if (json.isDouble())
        return json.toDouble();
    const QString text = json.toString();
    if (text == QLatin1String("NaN"))
        return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("Infinity"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-Infinity"))
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double d = text.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// The string form covers the full 64-bit range; text that is not a number or overflows gives none.
// A plain JSON number is taken too, but 1.5 is refused rather than rounded.
std::optional<qint64> decodeInteger(const QJsonValue& json) {
    if (json.isString()) {
        bool ok = false;
        const qint64 i = json.toString().toLongLong(&ok);
        return ok ? std::optional<qint64>(i) : std::nullopt;
    }
    if (json.isDouble()) {
        const double d = json.toDouble();
        // Only integers that a double holds exactly.
        if (d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0)
            return static_cast<qint64>(d);
    }
    return std::nullopt;
}

// Used for kinds that have no REST form; the message carries the type and the value so that the
// offending field can be found.
Error notStorable(const Value& value) {
    return Error{ErrorCode::InvalidArgument,
                 QStringLiteral("A %1 cannot be stored as it is (%2).")
                     .arg(value.typeName(), value.debugString())};
}

} // namespace

QString encodeTimestamp(Timestamp time) {
    return time.toIsoString();
}

std::optional<Timestamp> decodeTimestamp(const QString& text) {
    // yyyy-MM-ddTHH:mm:ss[.fraction](Z|±hh:mm), read as the UTC time it is:
    // never through the local zone, where it may fall in a daylight-saving
    // gap and not exist.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2}))"
                       R"((?:\.(\d{1,9}))?(Z|[+-]\d{2}:\d{2})$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern lets only digits into groups 1 to 6, so toInt cannot fail here; whether the
    // numbers form a real date is checked next.
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    // The pattern alone would let through 2023-02-30 or 25:00:00; both stop here. A leap second
    // written as :60 is refused as well.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime seconds(date, time, Qt::UTC);
    qint64 offsetSeconds = 0;
    const QString zone = match.captured(8);
    if (zone != QLatin1String("Z")) {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        // In "+05:30" the hours stand at index 1 and the minutes at index 4, giving 19800 seconds;
        // "-05:30" gives -19800.
        offsetSeconds = sign * (zone.mid(1, 2).toInt() * 3600 + zone.mid(4, 2).toInt() * 60);
    }
    QString fraction = match.captured(7);
    // Pads or cuts the digits to exactly six, so that they count microseconds: "5" becomes 500000,
    // "123456789" becomes 123456, and no fraction becomes 000000.
    fraction = fraction.leftJustified(6, QLatin1Char('0'), true);
    // Local time minus offset is UTC: 1970-01-01T02:00:00.5+02:00 gives (7200 - 7200) * 1000000 +
    // 500000 = 500000. The fraction counts forwards before 1970 too: 1969-12-31T23:59:59.25Z gives
    // -1000000 + 250000 = -750000.
    const qint64 micros =
        (seconds.toSecsSinceEpoch() - offsetSeconds) * 1'000'000 + fraction.toLongLong();
    return Timestamp::fromMicroseconds(micros);
}

QString documentName(const QString& database, const QString& path) {
    return database + QStringLiteral("/documents/") + path;
}

std::optional<QString> pathOfName(const QString& name) {
    static const QString marker = QStringLiteral("/documents/");
    // The first match is the one that ends the database's part, so a later collection called
    // "documents" stays in the path: "projects/P/databases/D/documents/a/b/documents/c" gives
    // "a/b/documents/c".
    const qsizetype at = name.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    return name.mid(at + marker.size());
}

QString encodeFieldPath(const QStringList& segments) {
    static const QRegularExpression bare(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QStringList parts;
    parts.reserve(segments.size());
    for (const QString& segment : segments) {
        if (bare.match(segment).hasMatch()) {
            parts << segment;
            continue;
        }
        QString quoted = segment;
        // Backslashes must be doubled before backquotes are escaped. The other way round, the
        // backslash put before a backquote would itself be doubled, and the backquote would end
        // the quoted segment early.
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        quoted.replace(QLatin1Char('`'), QStringLiteral("\\`"));
        parts << QLatin1Char('`') + quoted + QLatin1Char('`');
    }
    return parts.join(QLatin1Char('.'));
}

Result<QJsonObject> encodeValue(const Value& value, const QString& database) {
    switch (value.type()) {
    case Value::Type::Null:
        return QJsonObject{{QStringLiteral("nullValue"), QJsonValue::Null}};
    case Value::Type::Boolean:
        return QJsonObject{{QStringLiteral("booleanValue"), value.toBool()}};
    case Value::Type::Integer:
        // Sent as a string because a JSON number is commonly read as a double, which would turn
        // 9007199254740993 into 9007199254740992.
        return QJsonObject{{QStringLiteral("integerValue"), QString::number(value.toInteger())}};
    case Value::Type::Double:
        return QJsonObject{{QStringLiteral("doubleValue"), encodeDouble(value.toDouble())}};
    case Value::Type::String:
        return QJsonObject{{QStringLiteral("stringValue"), value.toString()}};
    case Value::Type::Bytes:
        return QJsonObject{
            {QStringLiteral("bytesValue"), QString::fromLatin1(value.toBytes().toBase64())}};
    case Value::Type::Timestamp:
        return QJsonObject{
            {QStringLiteral("timestampValue"), encodeTimestamp(value.toTimestamp())}};
    case Value::Type::GeoPoint: {
        const LatLng p = value.toLatLng();
        return QJsonObject{{QStringLiteral("geoPointValue"),
                            QJsonObject{{QStringLiteral("latitude"), p.latitude()},
                                        {QStringLiteral("longitude"), p.longitude()}}}};
    }
    case Value::Type::Reference:
        return QJsonObject{
            {QStringLiteral("referenceValue"), documentName(database, value.toReference().path())}};
    case Value::Type::List: {
        QJsonArray values;
        for (const Value& element : value.toList()) {
            // Only a list directly inside a list is refused. A map between the two makes it valid,
            // since the inner list is then checked by its own encodeValue call.
            if (element.is(Value::Type::List))
                return Error{ErrorCode::InvalidArgument,
                             QStringLiteral("A list cannot hold a list directly.")};
            Result<QJsonObject> encoded = encodeValue(element, database);
            if (!encoded)
                return encoded.error();
            values.append(*encoded);
        }
        return QJsonObject{
            {QStringLiteral("arrayValue"), QJsonObject{{QStringLiteral("values"), values}}}};
    }
    case Value::Type::Map: {
        Result<QJsonObject> fields = encodeFields(value.toMap(), database);
        if (!fields)
            return fields.error();
        return QJsonObject{
            {QStringLiteral("mapValue"), QJsonObject{{QStringLiteral("fields"), *fields}}}};
    }
    // These kinds are named instead of caught by a default, so that a compiler can warn when a new
    // kind is added to the enum and not handled here.
    case Value::Type::Color:
    case Value::Type::Enum:
    case Value::Type::ServerTimestamp:
    case Value::Type::ArrayUnion:
        break;
    }
    return notStorable(value);
}

Result<QJsonObject> encodeFields(const ValueMap& data, const QString& database) {
    QJsonObject fields;
    for (const auto& [key, value] : data) {
        Result<QJsonObject> encoded = encodeValue(value, database);
        if (!encoded)
            return encoded.error();
        fields.insert(key, *encoded);
    }
    return fields;
}

Result<Value> decodeValue(const QJsonObject& json) {
    // Guarantees that begin() below points at an entry. It also catches a list element or field
    // that is not an object, because toObject() makes an empty object of it.
    if (json.size() != 1)
        return malformed(QStringLiteral("value"));
    const QString kind = json.begin().key();
    const QJsonValue body = json.begin().value();
    // Each branch returns only when both the kind and its body are good. An unknown kind, a body
    // of the wrong type or one that does not parse falls through to the error at the end, which
    // names the kind.
    if (kind == QLatin1String("nullValue"))
        return Value();
    if (kind == QLatin1String("booleanValue") && body.isBool())
        return Value(body.toBool());
    if (kind == QLatin1String("integerValue")) {
        if (const auto i = decodeInteger(body))
            return Value(*i);
    } else if (kind == QLatin1String("doubleValue")) {
        if (const auto d = decodeDouble(body))
            return Value(*d);
    } else if (kind == QLatin1String("stringValue") && body.isString()) {
        return Value(body.toString());
    } else if (kind == QLatin1String("bytesValue") && body.isString()) {
        // By default Qt skips characters that are not base64 and returns altered bytes; this
        // option makes such input fail instead.
        auto bytes = QByteArray::fromBase64Encoding(body.toString().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
        if (bytes)
            return Value(*bytes);
    } else if (kind == QLatin1String("timestampValue")) {
        if (const auto t = decodeTimestamp(body.toString()))
            return Value(*t);
    } else if (kind == QLatin1String("referenceValue")) {
        const auto path = pathOfName(body.toString());
        if (path) {
            if (auto reference = DocumentReference::tryParse(*path))
                return Value(*reference);
        }
    } else if (kind == QLatin1String("geoPointValue") && body.isObject()) {
        const QJsonObject p = body.toObject();
        return Value(LatLng(p.value(QStringLiteral("latitude")).toDouble(),
                            p.value(QStringLiteral("longitude")).toDouble()));
    } else if (kind == QLatin1String("arrayValue") && body.isObject()) {
        ValueList list;
        // An object without "values" gives an empty array here, and so an empty list, not an
        // error.
        for (const QJsonValue& element :
             body.toObject().value(QStringLiteral("values")).toArray()) {
            Result<Value> decoded = decodeValue(element.toObject());
            if (!decoded)
                return decoded;
            list.push_back(std::move(decoded).value());
        }
        return Value(std::move(list));
    } else if (kind == QLatin1String("mapValue") && body.isObject()) {
        // A map without "fields" likewise decodes as an empty map.
        Result<ValueMap> fields =
            decodeFields(body.toObject().value(QStringLiteral("fields")).toObject());
        if (!fields)
            return fields.error();
        return Value(std::move(fields).value());
    }
    return malformed(kind);
}

Result<ValueMap> decodeFields(const QJsonObject& fields) {
    ValueMap data;
    data.reserve(fields.size());
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        Result<Value> value = decodeValue(it.value().toObject());
        if (!value)
            return value.error();
        data.insert(it.key(), std::move(value).value());
    }
    return data;
}

// The name, both times and the fields must all decode. A missing name or time reads as an empty
// string, which neither pathOfName nor decodeTimestamp accepts; missing fields just mean a
// document with no data.
Result<DocumentSnapshot> decodeDocument(const QJsonObject& json) {
    const auto path = pathOfName(json.value(QStringLiteral("name")).toString());
    std::optional<DocumentReference> reference;
    if (path)
        reference = DocumentReference::tryParse(*path);
    const auto created = decodeTimestamp(json.value(QStringLiteral("createTime")).toString());
    const auto updated = decodeTimestamp(json.value(QStringLiteral("updateTime")).toString());
    if (!reference || !created || !updated)
        return malformed(QStringLiteral("document"));
    Result<ValueMap> data = decodeFields(json.value(QStringLiteral("fields")).toObject());
    if (!data)
        return data.error();
    return DocumentSnapshot{*reference, std::move(data).value(), *created, *updated};
}

std::vector<DocumentSnapshot>
decodeDocumentsLeavingOutBad(const std::vector<QJsonObject>& documents) {
    std::vector<DocumentSnapshot> decoded;
    decoded.reserve(documents.size());
    for (const QJsonObject& json : documents) {
        Result<DocumentSnapshot> doc = decodeDocument(json);
        if (doc) {
            decoded.push_back(std::move(doc).value());
            continue;
        }
        const QString name = json.value(QStringLiteral("name")).toString();
        // A name without "/documents/" is logged whole, so the line still says which document was
        // dropped.
        qDebug().noquote() << QStringLiteral("Error serializing doc ") +
                                  pathOfName(name).value_or(name) + QStringLiteral(":\n") +
                                  doc.error().toString();
    }
    return decoded;
}

} // namespace tc::hosted::rest
