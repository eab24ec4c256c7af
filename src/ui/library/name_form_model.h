#pragma once

#include "kit/loomkit_model.h"

#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace tc::ui {

// What the set, playlist and track name dialogs' models share: the one-field form with
// the name, and its validation.
//
// The form validates on every change by the user (a write of `nameText`) and
// whenever validateForm() runs; from then on `nameError` follows the text:
// the validator's error text ("Enter a name." for an empty name) or null.
// Before that the field shows no error. The validator is set by initModel.
class NameFormModel : public LoomkitModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString nameText READ nameText WRITE setNameText NOTIFY nameTextChanged)
    Q_PROPERTY(QVariant nameError READ nameError NOTIFY nameErrorChanged)

public:
    using LoomkitModel::LoomkitModel;

    const QString& nameText() const { return m_nameText; }
    // The user's edit: the form starts validating.
    void setNameText(const QString& text);
    QVariant nameError() const;

    // Validates the form now: true when the name is valid. The field shows
    // its error state from now on while the name is invalid.
    Q_INVOKABLE bool validateForm();

signals:
    void nameTextChanged();
    void nameErrorChanged();

protected:
    void initModel() override;
    // Sets the text without starting validation (the text read from a
    // document).
    void loadNameText(const QString& text);

private:
    std::optional<QString> validate() const;

    QString m_nameText;
    std::function<std::optional<QString>(const QString&)> m_nameValidator;
    bool m_validating = false;
};

} // namespace tc::ui
