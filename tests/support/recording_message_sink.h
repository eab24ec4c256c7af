#pragma once

#include "core/app/message_sink.h"

#include <QStringList>

#include <vector>

namespace tc::testing {

// A MessageSink that keeps every snack bar it is asked to show, in order.
class RecordingMessageSink final : public MessageSink {
public:
    void showSnackBar(const SnackBar& bar) override { m_bars.push_back(bar); }

    const std::vector<SnackBar>& bars() const { return m_bars; }
    // The texts of the bars, in order.
    QStringList texts() const {
        QStringList texts;
        for (const SnackBar& bar : m_bars)
            texts.append(bar.text);
        return texts;
    }
    void clear() { m_bars.clear(); }

private:
    std::vector<SnackBar> m_bars;
};

} // namespace tc::testing
