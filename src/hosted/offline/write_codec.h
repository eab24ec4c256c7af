#pragma once

#include "core/store/write_batch.h"
#include "core/values/error.h"
#include "core/values/value.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The stored forms of the offline cache: a batch of writes waiting to be
// sent (with its write-only values: server timestamps and array unions) and
// a document's data. JSON, values in the document database's REST form
// (value_codec.h); a server timestamp is {"serverTimestamp": true} and an
// array union {"arrayUnion": {"values": [...]}}, wherever they stand in a
// write's data.
namespace tc::hosted::offline {

QByteArray encodeWrites(const std::vector<WriteBatch::Write>& writes, const QString& database);
// Fails with data-loss when the bytes are not what encodeWrites makes.
Result<std::vector<WriteBatch::Write>> decodeWrites(const QByteArray& bytes);

QByteArray encodeData(const ValueMap& data, const QString& database);
Result<ValueMap> decodeData(const QByteArray& bytes);

} // namespace tc::hosted::offline
