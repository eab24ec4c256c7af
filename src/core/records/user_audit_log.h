#pragma once

#include "core/schema/enums/enums.h"
#include "core/schema/structs/field_value_struct.h"
#include "core/store/document_store.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tc {

class LKAppState;

// What createUserAuditLog takes from its surroundings; the defaults serve the
// app, tests replace them.
struct AuditLogEnvironment {
    // The local time now; QDateTime::currentDateTime when empty.
    std::function<QDateTime()> clock;
    // Where the scratch values AuditLogDate and AuditLogChange are kept;
    // LKAppState::instance() when null.
    LKAppState* appState = nullptr;
};

// Appends one change to the signed-in user's audit log of today (local date
// "yyyy-MM-dd") in "user_audit_logs" under currentUserReference: collection
// and field name as given, field type lk_string, timestamp now, the before and
// after values as given (a value that is none is not written).
//
// Today's document is looked up once (limited to one). If it exists with a
// non-empty list of changes, the entry is added by an array union (an
// identical entry already in the list is not added twice); otherwise a new
// document with a generated id is created holding the date and the one entry.
// The clock is read three times: for the day looked up, for the entry's
// timestamp, and for the new document's "date" (so a change made across
// midnight lands in a document of the day the write happens).
//
// AuditLogDate and AuditLogChange in the app state are scratch values: they
// hold the day and the entry being written; nothing else reads them.
// done receives the outcome of the write, or the failure of the look-up; it
// runs on context's thread, and not at all once context is gone.
void createUserAuditLog(DocumentStore& store,
                        const DocumentReference& currentUserReference,
                        CollectionName collectionName,
                        const QString& fieldName,
                        const std::optional<FieldValueStruct>& valueAfter,
                        const std::optional<FieldValueStruct>& valueBefore,
                        QObject* context,
                        DocumentStore::StatusCallback done,
                        const AuditLogEnvironment& environment = {});

} // namespace tc
