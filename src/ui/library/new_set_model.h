/*
 * Adapts the shared creation sequence to sets by naming the collection, the audit collection and
 * the name's key. It keeps the base class's empty afterCreated(), so creating a set selects
 * nothing.
 */
#pragma once

#include "core/records/sets_record.h"
#include "new_container_model.h"

#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tc::ui {

// The new set dialog's model: a set owned by and shared only with the
// signed-in user, "order" -10, audited under "set_name".
class NewSetModel : public NewContainerModel {
    Q_OBJECT
    QML_ELEMENT

public:
    using NewContainerModel::NewContainerModel;

    // Empty until a creation by Enter has written its document.
    const std::optional<SetsRecord>& setCreatedByEnter() const { return m_byEnter; }
    const std::optional<SetsRecord>& setCreatedByButton() const { return m_byButton; }

protected:
    CollectionReference collection() const override { return SetsRecord::collection(); }
    CollectionName auditCollectionName() const override { return CollectionName::sets; }
    // Used for the audit entry; the document's own fields come from documentFields().
    QString nameKey() const override { return QStringLiteral("set_name"); }
    std::optional<ValueMap> documentFields(const QString& name,
                                           const DocumentReference& user,
                                           QString* error) const override;
    void
    keepRecord(const DocumentReference& reference, const ValueMap& data, bool byButton) override;

private:
    // A creation fills one of these, chosen by byButton in keepRecord().
    std::optional<SetsRecord> m_byEnter;
    std::optional<SetsRecord> m_byButton;
};

} // namespace tc::ui
