/*
 * Records one field change in the current day's audit document by a read followed by a write. A
 * query filtered by the day decides, in its callback, between adding to the document found and
 * creating a new one. The change itself is built only after the look-up has succeeded. The
 * callback owns copies of its inputs but holds store by reference, so store must outlive the
 * pending query.
 */
#include "core/records/user_audit_log.h"

#include "core/app/lk_app_state.h"
#include "core/records/record_queries.h"
#include "core/schema/structs/audit_log_change_struct.h"

#include <QPointer>

namespace tc {

namespace {

QString formatDate(const QDateTime& localTime) {
    return localTime.date().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

void createUserAuditLog(DocumentStore& store,
                        const DocumentReference& currentUserReference,
                        CollectionName collectionName,
                        const QString& fieldName,
                        const std::optional<FieldValueStruct>& valueAfter,
                        const std::optional<FieldValueStruct>& valueBefore,
                        QObject* context,
                        DocumentStore::StatusCallback done,
                        const AuditLogEnvironment& environment) {
    std::function<QDateTime()> clock =
        environment.clock ? environment.clock
                          : std::function<QDateTime()>(&QDateTime::currentDateTime);
    LKAppState* appState =
        environment.appState != nullptr ? environment.appState : &LKAppState::instance();

    // Computed once and captured by the query filter, so the scratch date and the day looked up
    // agree even if midnight passes between the two steps.
    const QString today = formatDate(clock());
    appState->setAuditLogDate(today);

    queryUserAuditLogsRecordOnce(
        store,
        currentUserReference,
        [today](Query query) { return query.whereEqualTo(QStringLiteral("date"), today); },
        context,
        [&store,
         currentUserReference,
         collectionName,
         fieldName,
         valueAfter,
         valueBefore,
         context,
         done = std::move(done),
         clock,
         appState = QPointer<LKAppState>(appState)](
            Result<std::vector<UserAuditLogsRecord>> found) mutable {
            if (!found) {
                done(found.error());
                return;
            }
            AuditLogChangeStruct change({
                .collectionName = collectionName,
                .fieldName = fieldName,
                .fieldType = FieldType::lk_string,
                .timestamp = Timestamp::fromDateTime(clock()),
                .fieldValueBefore = valueBefore,
                .fieldValueAfter = valueAfter,
            });
            // The app state is held through a QPointer, which turns null if the object is
            // destroyed while the query is pending; the log is still written in that case.
            if (appState) {
                appState->setAuditLogChange(change);
            }

            const std::vector<UserAuditLogsRecord>& logs = found.value();
            if (!logs.empty() && !logs.front().auditLogChanges().empty()) {
                const ValueMap entry =
                    getAuditLogChangeFirestoreData(updateAuditLogChangeStruct(change, false));
                // Array union sends just the new entry, so entries another client added since the
                // look-up are kept; writing back the whole list would drop them.
                store.update(logs.front().reference(),
                             {{QStringLiteral("audit_log_changes"),
                               Value::arrayUnion(ValueList{Value(entry)})}},
                             context,
                             std::move(done));
                // done has been moved into the update, so the creation below must not run as well.
                return;
            }

            const ValueMap entry =
                getAuditLogChangeFirestoreData(updateAuditLogChangeStruct(change, true));
            ValueMap data = createUserAuditLogsRecordData({.date = formatDate(clock())});
            data.insert(QStringLiteral("audit_log_changes"), ValueList{Value(entry)});
            store.set(UserAuditLogsRecord::createDoc(currentUserReference),
                      std::move(data),
                      context,
                      std::move(done));
        });
}

} // namespace tc
