#include "transition_info.h"

#include <QVariantMap>

namespace tc::ui {

std::optional<TransitionInfo> TransitionInfo::fromVariant(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<TransitionInfo>())
        return value.value<TransitionInfo>();
    if (value.metaType() != QMetaType::fromType<QVariantMap>())
        return std::nullopt;
    const QVariantMap map = value.toMap();
    TransitionInfo info;
    info.hasTransition = map.value(QStringLiteral("hasTransition"), false).toBool();
    const QVariant type = map.value(QStringLiteral("transitionType"));
    if (type.isValid())
        info.transitionType = type.toInt() == static_cast<int>(TransitionType::None)
                                  ? TransitionType::None
                                  : TransitionType::Fade;
    info.durationMs = map.value(QStringLiteral("durationMs"), info.durationMs).toInt();
    return info;
}

} // namespace tc::ui
