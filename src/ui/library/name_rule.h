#pragma once

#include <QString>

#include <optional>

namespace tc::ui {

// The rule for the name of a set or playlist: any text of at least one
// character is valid (spaces count and are kept). An empty name gets the
// error text " ": the field shows its error state without a visible message.
std::optional<QString> containerNameError(const QString& name);

} // namespace tc::ui
