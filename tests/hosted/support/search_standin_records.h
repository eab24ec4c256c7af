#pragma once

#include "emulator_env.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tc::testing {

// A record of the local stack's search stand-in as it is (read with the
// stack's write key, whatever the record's readers), or none when the index
// has no such record or the stand-in does not answer. Waits for the answer.
std::optional<QJsonObject>
standinRecord(const EmulatorEnv& env, const QString& index, const QString& objectID);

} // namespace tc::testing
