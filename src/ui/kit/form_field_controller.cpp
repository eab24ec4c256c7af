/*
 * Holds a form value and reports its changes, first through the signal and then to the C++
 * listeners. After construction every change passes through setValue(), reset() included.
 */
#include "form_field_controller.h"

namespace tc::ui {

FormFieldController::FormFieldController(QObject* parent) : QObject(parent) {}

FormFieldController::FormFieldController(QVariant initialValue, QObject* parent)
    : QObject(parent),
      m_value(initialValue),
      m_initialValue(std::move(initialValue)) {}

void FormFieldController::setValue(const QVariant& value) {
    // Absent equals absent; otherwise type-aware equality ("1" is not 1).
    const bool same = (!value.isValid() && !m_value.isValid()) ||
                      (value.isValid() && m_value.isValid() &&
                       value.metaType() == m_value.metaType() && value == m_value);
    if (same) {
        return;
    }
    m_value = value;
    emit valueChanged(m_value);
    // Copy: a listener may add or remove listeners.
    const auto listeners = m_listeners;
    // Listeners run in the order they were added, as the map is sorted by rising id. One removed
    // during this round is still called from the copy.
    for (const auto& [id, listener] : listeners) {
        listener(m_value);
    }
}

void FormFieldController::setInitialValue(const QVariant& value) {
    m_initialValue = value;
    emit initialValueChanged();
    if (!m_value.isValid()) {
        setValue(value);
    }
}

FormFieldController::ListenerId
FormFieldController::addListener(std::function<void(const QVariant&)> listener) {
    // Ids count up and are not reused after removal, so removing an old id twice cannot hit a
    // newer listener.
    const ListenerId id = m_nextId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void FormFieldController::removeListener(ListenerId id) {
    m_listeners.erase(id);
}

} // namespace tc::ui
