/*
 * Unpacks a page transition from a variant only when its stored type matches exactly; nothing is
 * converted.
 */
#include "transition_info.h"

namespace tc::ui {

std::optional<TransitionInfo> TransitionInfo::fromVariant(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<TransitionInfo>())
        return value.value<TransitionInfo>();
    return std::nullopt;
}

} // namespace tc::ui
