/*
 * Reads a day's audit log out of stored fields and builds the references and data for writing one.
 * The same collection id serves the path under one user and the group query across users, so both
 * address the same documents.
 */
#include "core/records/user_audit_logs_record.h"

#include "core/records/record_fields.h"

namespace tc {

namespace {
const QString kCollectionId = QStringLiteral("user_audit_logs");
} // namespace

UserAuditLogsRecord::UserAuditLogsRecord(DocumentReference reference, ValueMap storeData)
    : TypedRecord(std::move(reference), std::move(storeData)) {
    // storeData has been moved into the base by now, so the fields must come from data().
    const ValueMap& d = data();
    m_date = records::readFieldOrDefault<QString>(d, QStringLiteral("date"));
    m_auditLogChanges = records::readStructListField<AuditLogChangeStruct>(
        d, QStringLiteral("audit_log_changes"), &AuditLogChangeStruct::fromMap);
}

CollectionReference UserAuditLogsRecord::collection(const DocumentReference& parentUser) {
    return parentUser.collection(kCollectionId);
}

Query UserAuditLogsRecord::collection() {
    return Query::collectionGroup(kCollectionId);
}

DocumentReference UserAuditLogsRecord::createDoc(const DocumentReference& parentUser) {
    return DocumentStore::newDocument(collection(parentUser));
}

ValueMap createUserAuditLogsRecordData(const UserAuditLogsRecordData& fields) {
    return records::finishRecordData({
        {QStringLiteral("date"), records::optionalValue(fields.date)},
    });
}

} // namespace tc
