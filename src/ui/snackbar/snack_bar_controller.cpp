/*
 * Runs the snack bar queue for both C++ and QML callers. Each entry point turns its arguments into
 * a Bar and passes it to enqueue(), and showNext() is where a waiting bar becomes the current one
 * and the timer starts. The timer's timeout calls hideCurrent(), which leads back to showNext()
 * until the queue is empty. Code that resets m_current must also stop the timer and see that
 * currentChanged is emitted.
 */
#include "snack_bar_controller.h"

#include "kit/shared_singleton.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <algorithm>
#include <climits>

namespace tc::ui {

SnackBarController& SnackBarController::instance() {
    // Deliberately leaked: QML engines may still hold it during shutdown.
    static auto* controller = new SnackBarController(nullptr);
    return *controller;
}

SnackBarController* SnackBarController::create(QQmlEngine*, QJSEngine*) {
    return sharedWithQml(instance());
}

SnackBarController::SnackBarController(QObject* parent) : QObject(parent) {
    // Each bar has its own display time, so showNext() starts the timer anew for each one.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackBarController::hideCurrent);
}

SnackBarController::~SnackBarController() = default;

void SnackBarController::showSnackBar(const SnackBar& bar) {
    Bar next;
    next.text = bar.text;
    if (bar.background) {
        next.background = QColor::fromRgba(bar.background->argb());
    }
    const auto ms = bar.duration.count();
    // Clamped before the cast, because the count may be wider than the int that QTimer takes.
    next.durationMs = ms > 0 ? static_cast<int>(std::min<qint64>(ms, INT_MAX)) : kDefaultDurationMs;
    enqueue(std::move(next), bar.hideCurrent);
}

void SnackBarController::show(const QString& text,
                              const QVariant& background,
                              int durationMs,
                              bool hideCurrent,
                              const QVariant& textColor) {
    Bar next;
    next.text = text;
    next.background = toColor(background);
    next.textColor = toColor(textColor);
    next.durationMs = durationMs > 0 ? durationMs : kDefaultDurationMs;
    enqueue(std::move(next), hideCurrent);
}

// An invalid result means the view's default colour. Strings are tested before numbers because a
// string of digits would also convert to a number.
QColor SnackBarController::toColor(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    if (value.metaType() == QMetaType::fromType<QColor>()) {
        return value.value<QColor>();
    }
    if (value.metaType() == QMetaType::fromType<QString>()) {
        return QColor::fromString(value.toString());
    }
    // The number is read as ARGB, so 0xFF112233 is opaque while 0x112233 has alpha 0 and is fully
    // transparent. Larger values fall through to Qt's own conversion.
    bool ok = false;
    const qulonglong argb = value.toULongLong(&ok);
    if (ok && argb <= 0xFFFFFFFFull) {
        return QColor::fromRgba(static_cast<QRgb>(argb));
    }
    return value.value<QColor>();
}

// With A showing and B waiting, adding C with hideFirst shows B and leaves C waiting. With nothing
// waiting, the code falls through and C shows at once. The reset of m_current is not signalled
// here, because showNext() follows and emits currentChanged.
void SnackBarController::enqueue(Bar bar, bool hideFirst) {
    if (hideFirst && m_current) {
        m_timer.stop();
        m_current.reset();
        if (!m_queue.empty()) {
            // The next waiting bar takes the place of the hidden one.
            m_queue.push_back(std::move(bar));
            emit queuedCountChanged();
            showNext();
            return;
        }
    }
    m_queue.push_back(std::move(bar));
    emit queuedCountChanged();
    if (!m_current) {
        showNext();
    }
}

void SnackBarController::showNext() {
    if (m_queue.empty()) {
        if (m_current) {
            m_current.reset();
        }
        // Callers have already reset m_current without a signal, so this is what tells the view
        // that the bar is gone.
        emit currentChanged();
        return;
    }
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    // Raised before currentChanged, which is also the notify signal of serial.
    ++m_serial;
    m_timer.start(m_current->durationMs);
    emit queuedCountChanged();
    emit currentChanged();
}

void SnackBarController::hideCurrent() {
    if (!m_current) {
        return;
    }
    // Needed when QML hides a bar early: the old timeout would otherwise still be pending.
    m_timer.stop();
    m_current.reset();
    showNext();
}

// Signals just what really changed, and leaves the serial alone so that it keeps counting.
void SnackBarController::clear() {
    m_timer.stop();
    const bool hadQueue = !m_queue.empty();
    m_queue.clear();
    if (hadQueue) {
        emit queuedCountChanged();
    }
    if (m_current) {
        m_current.reset();
        emit currentChanged();
    }
}

} // namespace tc::ui
