#pragma once

#include "core/values/error.h"
#include "google/firestore/v1/firestore.pb.h"

#include <QJsonObject>
#include <QString>

namespace tc::hosted::listen {

namespace v1 = google::firestore::v1;

// The Listen target for a query (parent + structured query in REST JSON) or
// for one document (documentName), without target id or resume token. A query
// that is not a valid StructuredQuery fails with invalid-argument.
Result<v1::Target>
wireTarget(const QString& parent, const QJsonObject& structuredQuery, const QString& documentName);

// A document in the REST API's JSON form: {name, fields, createTime,
// updateTime}, values as {"integerValue": "5"}, {"nullValue": null}, ...
QJsonObject documentToJson(const v1::Document& document);

} // namespace tc::hosted::listen
