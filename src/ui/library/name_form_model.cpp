/*
 * Holds the name and decides when its error shows. m_validating is the switch: a user's edit or
 * validateForm() turns it on, nothing here turns it off, and nameError() is null until then.
 */
#include "name_form_model.h"

#include "name_rule.h"

namespace tc::ui {

void NameFormModel::initModel() {
    // Until this runs there is no validator and validate() accepts any text.
    m_nameValidator = &containerNameError;
}

void NameFormModel::setNameText(const QString& text) {
    const bool wasValidating = m_validating;
    // Set before the signals, so that a handler reading nameError already gets the validated
    // state.
    m_validating = true;
    if (text != m_nameText) {
        m_nameText = text;
        emit nameTextChanged();
        emit nameErrorChanged();
    } else if (!wasValidating) {
        // Writing "" to an empty field leaves the text alone but turns the error from null to " ".
        emit nameErrorChanged();
    }
}

void NameFormModel::loadNameText(const QString& text) {
    if (text == m_nameText)
        return;
    m_nameText = text;
    emit nameTextChanged();
    emit nameErrorChanged();
}

std::optional<QString> NameFormModel::validate() const {
    return m_nameValidator ? m_nameValidator(m_nameText) : std::nullopt;
}

QVariant NameFormModel::nameError() const {
    if (!m_validating)
        return QVariant::fromValue(nullptr);
    const std::optional<QString> error = validate();
    return error ? QVariant(*error) : QVariant::fromValue(nullptr);
}

bool NameFormModel::validateForm() {
    if (!m_validating) {
        m_validating = true;
        emit nameErrorChanged();
    }
    return !validate().has_value();
}

} // namespace tc::ui
