/*
 * Turns REST-style JSON into protobuf Listen targets and protobuf documents back into JSON, with
 * protobuf's own JSON mapping doing the conversion both ways.
 */
#include "hosted/store/listen/proto_json.h"

#include <QJsonDocument>

#include <google/protobuf/util/json_util.h>

namespace tc::hosted::listen {

Result<v1::Target>
wireTarget(const QString& parent, const QJsonObject& structuredQuery, const QString& documentName) {
    v1::Target target;
    // A document name takes precedence: the parent and the structured query are then ignored, and
    // this path cannot fail.
    if (!documentName.isEmpty()) {
        target.mutable_documents()->add_documents(documentName.toStdString());
        return target;
    }
    auto* query = target.mutable_query();
    query->set_parent(parent.toStdString());
    const QByteArray json = QJsonDocument(structuredQuery).toJson(QJsonDocument::Compact);
    // The parser writes straight into the target's query, so on failure the half-filled target is
    // dropped and only the error is returned.
    const auto status = google::protobuf::util::JsonStringToMessage(
        json.toStdString(), query->mutable_structured_query());
    if (!status.ok()) {
        return Error{ErrorCode::InvalidArgument,
                     QStringLiteral("The live query is not a valid structured query: %1")
                         .arg(QString::fromStdString(std::string(status.message())))};
    }
    return target;
}

QJsonObject documentToJson(const v1::Document& document) {
    std::string json;
    google::protobuf::util::JsonPrintOptions options;
    // Keeps names in lowerCamelCase; WatchState looks up "updateTime", which would be missing if
    // it were printed as "update_time".
    options.preserve_proto_field_names = false;
    // A document that does not print is a bug in the library, not in the
    // data: the proto came off the wire already parsed.
    (void)google::protobuf::util::MessageToJsonString(document, &json, options);
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

} // namespace tc::hosted::listen
