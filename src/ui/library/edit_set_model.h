#pragma once

#include "edit_container_model.h"

#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// The edit set dialog's model: renames "set_name" (a save by the button
// writes the audit entry before the update) and deletes the set softly.
class EditSetModel : public EditContainerModel {
    Q_OBJECT
    QML_ELEMENT

public:
    using EditContainerModel::EditContainerModel;

protected:
    CollectionName auditCollectionName() const override { return CollectionName::sets; }
    QString nameKey() const override { return QStringLiteral("set_name"); }
    bool auditsBeforeUpdate() const override { return true; }
    void readName(DocumentStore& store,
                  const DocumentReference& reference,
                  std::function<void(Result<QString>)> done) override;
};

} // namespace tc::ui
