#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>

namespace tc::ui {

// An observable value for a form field (the selected option of a radio
// list). Setting a different value notifies every listener once; setting the
// same value notifies nobody. The value may be absent (an invalid QVariant,
// `undefined` in QML). Owned by the screen model that created it.
//
// Listeners are the `valueChanged` signal (QML: Connections / onValueChanged)
// or C++ callbacks added with addListener.
class FormFieldController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
    // The value the controller was created with (QML: set it once, at
    // creation, together with `value`).
    Q_PROPERTY(
        QVariant initialValue READ initialValue WRITE setInitialValue NOTIFY initialValueChanged)

public:
    explicit FormFieldController(QObject* parent = nullptr);
    explicit FormFieldController(QVariant initialValue, QObject* parent = nullptr);

    QVariant value() const { return m_value; }
    void setValue(const QVariant& value);
    QVariant initialValue() const { return m_initialValue; }
    // Sets the initial value and, when the current value is still absent,
    // the current value too (so `FormFieldController { initialValue: "A" }`
    // starts at "A").
    void setInitialValue(const QVariant& value);
    // Back to the initial value (notifies when that is a change).
    Q_INVOKABLE void reset() { setValue(m_initialValue); }

    using ListenerId = int;
    ListenerId addListener(std::function<void(const QVariant&)> listener);
    void removeListener(ListenerId id);

signals:
    void valueChanged(const QVariant& value);
    void initialValueChanged();

private:
    QVariant m_value;
    QVariant m_initialValue;
    std::map<ListenerId, std::function<void(const QVariant&)>> m_listeners;
    ListenerId m_nextId = 1;
};

} // namespace tc::ui
