#pragma once

#include "core/values/color.h"

#include <QString>

#include <chrono>
#include <optional>

namespace tc {

// Where the core sends short messages for the user (the snack bar at the
// bottom of the window). The UI implements it; tests record the messages.
class MessageSink {
public:
    struct SnackBar {
        QString text;
        // Background; none means the theme's default snack-bar colour.
        std::optional<Color> background;
        std::chrono::milliseconds duration{4000};
        // Hide the bar that is showing before this one appears.
        bool hideCurrent = true;
    };

    MessageSink() = default;
    MessageSink(const MessageSink&) = delete;
    MessageSink& operator=(const MessageSink&) = delete;
    virtual ~MessageSink() = default;

    virtual void showSnackBar(const SnackBar& bar) = 0;
};

} // namespace tc
