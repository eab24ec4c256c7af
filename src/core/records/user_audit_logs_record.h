#pragma once

#include "core/records/firestore_record.h"
#include "core/schema/structs/audit_log_change_struct.h"
#include "core/store/query.h"

#include <optional>
#include <vector>

namespace tc {

// One day of a user's audit log, in "user_audit_logs" under the user's
// document (users/UID/user_audit_logs): the local date and the changes made
// that day, in the order they were added.
class UserAuditLogsRecord : public TypedRecord<UserAuditLogsRecord> {
public:
    static constexpr const char* kTypeName = "UserAuditLogsRecord";

    // Throws ConversionError when "date" is not a string or a map in
    // "audit_log_changes" is not a valid change. Elements of that list that are
    // not maps are skipped; a value that is not a list reads as no changes.
    UserAuditLogsRecord(DocumentReference reference, ValueMap storeData);

    // The "user_audit_logs" sub-collection under a user document.
    static CollectionReference collection(const DocumentReference& parentUser);
    // Every user's "user_audit_logs" (a collection group).
    static Query collection();
    // A new log reference with a generated id under parentUser.
    static DocumentReference createDoc(const DocumentReference& parentUser);

    // "yyyy-MM-dd", local time.
    const QString& date() const { return m_date; }
    const std::vector<AuditLogChangeStruct>& auditLogChanges() const { return m_auditLogChanges; }

private:
    QString m_date;
    std::vector<AuditLogChangeStruct> m_auditLogChanges;
};

// The parameters of createUserAuditLogsRecordData; a parameter left out is not
// written. The caller adds "audit_log_changes".
struct UserAuditLogsRecordData {
    std::optional<QString> date{};
};

// The stored form of the given fields: "date".
ValueMap createUserAuditLogsRecordData(const UserAuditLogsRecordData& fields = {});

} // namespace tc
