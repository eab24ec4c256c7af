/*
 * Checks length alone, without trimming, so a single space passes.
 */
#include "name_rule.h"

namespace tc::ui {

std::optional<QString> containerNameError(const QString& name) {
    if (name.isEmpty())
        return QStringLiteral("Enter a name.");
    return std::nullopt;
}

} // namespace tc::ui
