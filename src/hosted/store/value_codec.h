#pragma once

#include "core/store/document_store.h"
#include "core/values/error.h"
#include "core/values/value.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The document database's REST forms of values, documents and field paths.
namespace tc::hosted::rest {

// A value in its REST form: an object with exactly one key ("integerValue":
// "7", "doubleValue": "NaN", "timestampValue": "...Z", "referenceValue":
// "<database>/documents/<path>", ...). Only stored kinds have a form: a
// colour, an enum value or a write-only special fails with invalid-argument.
// database: "projects/P/databases/D".
Result<QJsonObject> encodeValue(const Value& value, const QString& database);
// The "fields" object of a document.
Result<QJsonObject> encodeFields(const ValueMap& data, const QString& database);

// The value a REST form stands for. Anything malformed (no kind key, a
// number that does not parse, a bad timestamp, a reference outside any
// database) fails with internal: the answer was not what the service sends.
Result<Value> decodeValue(const QJsonObject& json);
Result<ValueMap> decodeFields(const QJsonObject& fields);

// A document as the service returns it ({name, fields, createTime,
// updateTime}) with its name relative to "<database>/documents/".
Result<DocumentSnapshot> decodeDocument(const QJsonObject& json);

// The documents that decode, in their order. One that does not is left out
// and written to the debug log, "Error serializing doc <path>:" and the
// failure on the next line, so that one bad document never fails a whole
// query or live result.
std::vector<DocumentSnapshot>
decodeDocumentsLeavingOutBad(const std::vector<QJsonObject>& documents);

// RFC 3339 in UTC, microseconds kept; a finer fraction is truncated.
QString encodeTimestamp(Timestamp time);
std::optional<Timestamp> decodeTimestamp(const QString& text);

// "<database>/documents/<path>" and back (the path relative to documents/,
// or none when the name holds no "/documents/").
QString documentName(const QString& database, const QString& path);
std::optional<QString> pathOfName(const QString& name);

// A field path from its segments: a segment matching [A-Za-z_][A-Za-z0-9_]*
// stands bare, any other in backquotes with "`" and "\" escaped by "\".
QString encodeFieldPath(const QStringList& segments);

} // namespace tc::hosted::rest
