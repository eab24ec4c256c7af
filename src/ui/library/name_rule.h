#pragma once

#include <QString>

#include <optional>

namespace tc::ui {

// The rule for the name of a set, playlist or track: any text of at least
// one character is valid (spaces count and are kept). An empty name is
// refused with "Enter a name.", shown under the field.
std::optional<QString> containerNameError(const QString& name);

} // namespace tc::ui
