#pragma once

#include "core/values/error.h"
#include "hosted/net/http_call.h"

#include <QString>

namespace tc::hosted::rest {

// The code of a status name ("PERMISSION_DENIED" is permission-denied); none
// for a name the service does not define.
std::optional<ErrorCode> errorCodeOfStatus(const QString& status);

// The failure an unsuccessful answer stands for. The code comes from the
// body's error.status (an object, or the first element of an array for
// runQuery), never from its message text, which is kept (a missing index's
// message carries the link that creates it); without a status, from the HTTP
// status. No answer at all is unavailable.
Error errorOfReply(const HttpReply& reply);

// The failure carried by a runQuery answer's element, if it has one.
std::optional<Error> errorOfElement(const QJsonObject& element);

} // namespace tc::hosted::rest
