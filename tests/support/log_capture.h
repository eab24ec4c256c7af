#pragma once

#include <QLoggingCategory>
#include <QStringList>
#include <QtGlobal>

namespace tc::test {

// Collects the debug log (qDebug and friends) while it lives, the debug
// lines of the app's own categories ("tunecrate.*", some off by default)
// included.
class LogCapture {
public:
    LogCapture() {
        QLoggingCategory::setFilterRules(QStringLiteral("tunecrate.*.debug=true"));
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) {
                if (s_lines != nullptr) {
                    s_lines->append(message);
                }
            });
    }
    ~LogCapture() {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return m_lines; }

private:
    // Static because Qt takes a plain function pointer, so the handler lambda cannot capture the
    // instance.
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace tc::test
