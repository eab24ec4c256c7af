#pragma once

#include <QMetaType>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// How a page animates in and out. Carried in a route's extra data under
// "__transition_info__"; pages without one use appDefault() (no animation).
class TransitionInfo {
    Q_GADGET
    QML_VALUE_TYPE(transitionInfo)
    Q_PROPERTY(bool hasTransition MEMBER hasTransition)
    Q_PROPERTY(TransitionType transitionType MEMBER transitionType)
    Q_PROPERTY(int durationMs MEMBER durationMs)

public:
    enum class TransitionType { Fade, None };
    Q_ENUM(TransitionType)

    bool hasTransition = false;
    TransitionType transitionType = TransitionType::Fade;
    int durationMs = 300;

    // No transition; fade over 300 ms when one is asked for.
    static TransitionInfo appDefault() { return {}; }
    static TransitionInfo fade(int durationMs) {
        return TransitionInfo{true, TransitionType::Fade, durationMs};
    }

    // The TransitionInfo an extra value holds (QML callers build the extra
    // with LKRouter.fadeTransitionExtra); anything else is none.
    static std::optional<TransitionInfo> fromVariant(const QVariant& value);

    friend bool operator==(const TransitionInfo&, const TransitionInfo&) = default;
};

// The extra-data key of a page's TransitionInfo.
inline constexpr auto kTransitionInfoKey = "__transition_info__";

} // namespace tc::ui

Q_DECLARE_METATYPE(tc::ui::TransitionInfo)
