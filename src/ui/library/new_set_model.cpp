/*
 * Supplies a set's fields and files the written record by how it was made. The error parameter
 * stays unnamed because nothing is reported through it.
 */
#include "new_set_model.h"

namespace tc::ui {

std::optional<ValueMap>
NewSetModel::documentFields(const QString& name, const DocumentReference& user, QString*) const {
    return newSetData(name, user);
}

void NewSetModel::keepRecord(const DocumentReference& reference,
                             const ValueMap& data,
                             bool byButton) {
    (byButton ? m_byButton : m_byEnter) = SetsRecord::getDocumentFromData(data, reference);
}

} // namespace tc::ui
