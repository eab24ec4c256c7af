#pragma once

#include "core/store/write_batch.h"
#include "core/values/error.h"

#include <QJsonObject>
#include <QString>

namespace tc::hosted::rest {

// One write of a batch as a REST commit write.
//
// A set is an update without a mask: the document replaced whole. An update
// names each key's dotted path in the update mask (a path in the mask and
// absent from the fields is deleted, so the mask holds only the keys written)
// and requires the document to exist. Write-only values leave the fields and
// become field transforms at their path: a server timestamp is
// setToServerValue REQUEST_TIME, an array union appendMissingElements.
//
// The write must have passed validateWrite (write_transforms.h); a value that
// still cannot be encoded fails with invalid-argument.
Result<QJsonObject> toRestWrite(const WriteBatch::Write& write, const QString& database);

} // namespace tc::hosted::rest
