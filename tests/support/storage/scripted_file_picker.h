#pragma once

#include "core/storage/file_picker.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

namespace tc::testing {

// A FilePicker that answers from a script: each pickFiles call takes the next
// scripted answer (none = the user cancelled; an exhausted script cancels
// too) and delivers it from the event loop, as a dialog would. It records the
// extensions it was asked for.
class ScriptedFilePicker final : public FilePicker {
public:
    // The next answer: these local paths, names from their last segment.
    void answerPaths(const QStringList& paths) {
        std::vector<PickedFile> files;
        for (const QString& path : paths) {
            files.push_back({path, QFileInfo(path).fileName()});
        }
        m_answers.emplace_back(std::move(files));
    }
    void answer(std::vector<PickedFile> files) { m_answers.emplace_back(std::move(files)); }
    void answerCancel() { m_answers.emplace_back(std::nullopt); }

    void
    pickFiles(const QStringList& allowedExtensions, QObject* context, Callback callback) override {
        m_requests.append(allowedExtensions);
        std::optional<std::vector<PickedFile>> answer;
        if (!m_answers.empty()) {
            answer = std::move(m_answers.front());
            m_answers.pop_front();
        }
        QMetaObject::invokeMethod(
            context,
            [callback = std::move(callback), answer = std::move(answer)] { callback(answer); },
            Qt::QueuedConnection);
    }

    // The allowed extensions of every call, in order.
    const QList<QStringList>& requests() const { return m_requests; }

private:
    std::deque<std::optional<std::vector<PickedFile>>> m_answers;
    QList<QStringList> m_requests;
};

} // namespace tc::testing
