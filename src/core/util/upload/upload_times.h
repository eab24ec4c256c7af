#pragma once

#include "core/values/timestamp.h"

#include <QtGlobal>

#include <optional>

namespace tc {

// (time - now) in whole seconds, truncated toward zero: negative for a past
// time (12.7 s ago gives -12), 0 for none.
qint64 howManySecondsFromNow(const std::optional<Timestamp>& time, Timestamp now);

// As above, against the current time.
qint64 howManySecondsFromNow(const std::optional<Timestamp>& time);

} // namespace tc
