#pragma once

#include "core/app/message_sink.h"

#include <QColor>
#include <QObject>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <deque>

class QQmlEngine;
class QJSEngine;

namespace tc::ui {

// The snack bar's state: the bar shown at the bottom of the window and the
// bars waiting behind it. The QML `SnackBar` view draws `current*`; the core
// reaches it through MessageSink, QML through show().
//
// Bars show one at a time, each for its own display time, in the order they
// were asked for. A bar asked for with hideCurrent first hides the bar that is
// showing (the next waiting bar, if any, then shows before it, as the new bar
// joins the end of the queue).
//
// One instance per process (`instance()`), shared by C++ and every QML engine.
class SnackBarController : public QObject, public MessageSink {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool showing READ isShowing NOTIFY currentChanged)
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    // Invalid when the bar asked for none: the view uses the theme's default.
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY currentChanged)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY currentChanged)
    Q_PROPERTY(int durationMs READ durationMs NOTIFY currentChanged)
    // Counts the bars shown so far: changes with every new bar, also when two
    // bars in a row have the same text.
    Q_PROPERTY(int serial READ serial NOTIFY currentChanged)
    Q_PROPERTY(int queuedCount READ queuedCount NOTIFY queuedCountChanged)

public:
    // The toolkit's usual display time.
    static constexpr int kDefaultDurationMs = 4000;

    static SnackBarController& instance();
    static SnackBarController* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // Takes a parent so that QML uses create() (the shared instance) rather
    // than making one of its own.
    explicit SnackBarController(QObject* parent);
    ~SnackBarController() override;

    bool isShowing() const { return m_current.has_value(); }
    QString text() const { return m_current ? m_current->text : QString(); }
    QColor backgroundColor() const { return m_current ? m_current->background : QColor(); }
    QColor textColor() const { return m_current ? m_current->textColor : QColor(); }
    int durationMs() const { return m_current ? m_current->durationMs : 0; }
    int serial() const { return m_serial; }
    int queuedCount() const { return static_cast<int>(m_queue.size()); }

    // MessageSink: the core's messages (no text colour: the view's default).
    void showSnackBar(const SnackBar& bar) override;

    // QML: `SnackBarController.show("Track is moved to Demo",
    // LoomkitTheme.tertiary, 4000, true, LoomkitTheme.primaryText)`.
    // `background` and `textColor` take a colour, a colour name or an ARGB
    // number; undefined means the default. A duration of 0 or less means the
    // default display time.
    Q_INVOKABLE void show(const QString& text,
                          const QVariant& background = QVariant(),
                          int durationMs = kDefaultDurationMs,
                          bool hideCurrent = true,
                          const QVariant& textColor = QVariant());
    // Hides the bar that is showing; the next waiting bar shows.
    Q_INVOKABLE void hideCurrent();
    // Hides the bar and forgets every waiting one.
    Q_INVOKABLE void clear();

signals:
    void currentChanged();
    void queuedCountChanged();

private:
    struct Bar {
        QString text;
        QColor background;
        QColor textColor;
        int durationMs = kDefaultDurationMs;
    };
    static QColor toColor(const QVariant& value);
    void enqueue(Bar bar, bool hideFirst);
    void showNext();

    std::optional<Bar> m_current;
    std::deque<Bar> m_queue;
    QTimer m_timer;
    int m_serial = 0;
};

} // namespace tc::ui
