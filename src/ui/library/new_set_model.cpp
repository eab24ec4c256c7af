#include "new_set_model.h"

#include "core/schema/structs/set_collaborator_struct.h"

namespace tc::ui {

std::optional<ValueMap>
NewSetModel::documentFields(const QString& name, const DocumentReference& user, QString*) const {
    SetsRecordData fields;
    fields.ownerRef = user;
    fields.createdBy = user;
    fields.updatedBy = user;
    fields.order = -10.0;
    fields.isDeleted = false;
    fields.setName = name;
    ValueMap data = createSetsRecordData(fields);
    const SetCollaboratorStruct creator =
        updateSetCollaboratorStruct(SetCollaboratorStruct({.userRef = user}));
    data.insert(QStringLiteral("collaborators"),
                ValueList{Value(getSetCollaboratorFirestoreData(creator))});
    return data;
}

void NewSetModel::keepRecord(const DocumentReference& reference,
                             const ValueMap& data,
                             bool byButton) {
    (byButton ? m_byButton : m_byEnter) = SetsRecord::getDocumentFromData(data, reference);
}

} // namespace tc::ui
