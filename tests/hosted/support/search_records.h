#pragma once

#include <QJsonObject>
#include <QString>

namespace tc::testing {

// What a deployment's mirror writes to the search indexes for one document of
// the document database, from the document in REST JSON ({name, fields, ...}):
// objectID is the document's id and every field becomes an attribute of the
// same name: timestamps as milliseconds since the epoch, references as the
// document's path ("users/u1"), numbers as numbers, and text, booleans,
// lists and maps as they are.
QJsonObject searchRecordFromDocument(const QJsonObject& document);

} // namespace tc::testing
