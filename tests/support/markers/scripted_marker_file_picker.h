#pragma once

#include "core/markers/marker_file_picker.h"

#include <QMetaObject>
#include <QStringList>

#include <deque>
#include <optional>

namespace tc::testing {

// A MarkerFilePicker that answers from a script: each dialog takes the next
// answer (none = cancelled; an exhausted script cancels too), from the event
// loop as a dialog would. It records what each dialog offered.
class ScriptedMarkerFilePicker final : public markers::MarkerFilePicker {
public:
    struct Request {
        bool save = false;
        QString title;
        QString suggestedName;
        QString nameFilter;
    };

    void answer(const QString& path) { m_answers.emplace_back(path); }
    void answerCancel() { m_answers.emplace_back(std::nullopt); }

    void pickSaveFile(const QString& title,
                      const QString& suggestedName,
                      const QString& nameFilter,
                      QObject* context,
                      Callback callback) override {
        m_requests.push_back({true, title, suggestedName, nameFilter});
        reply(context, std::move(callback));
    }
    void pickOpenFile(const QString& title,
                      const QString& nameFilter,
                      QObject* context,
                      Callback callback) override {
        m_requests.push_back({false, title, {}, nameFilter});
        reply(context, std::move(callback));
    }

    const std::vector<Request>& requests() const { return m_requests; }

private:
    void reply(QObject* context, Callback callback) {
        std::optional<QString> answer;
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        }
        QMetaObject::invokeMethod(
            context,
            [callback = std::move(callback), answer] { callback(answer); },
            Qt::QueuedConnection);
    }

    std::deque<std::optional<QString>> m_answers;
    std::vector<Request> m_requests;
};

} // namespace tc::testing
