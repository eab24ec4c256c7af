/*
 * Drives createUserAuditLog with a clock set by the test and inspects the documents it leaves in
 * U1's log collection. The fixture's log() starts one call and waits for its status, and
 * logDocuments() then reads the collection back unprocessed. The clock's local date picks the
 * document: changes of one day are gathered in one list, and a new day starts a new document. The
 * call also leaves its day and entry in m_appState, which the first test checks.
 */
#include "core/app/lk_app_state.h"
#include "core/records/user_audit_log.h"
#include "core/records/user_audit_logs_record.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <deque>

namespace tc {
namespace {

using records_test::waitFor;

const DocumentReference kUser(QStringLiteral("users/U1"));

// Builds a time in the machine's local zone, so the expected dates hold wherever the tests run.
QDateTime localTime(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

FieldValueStruct text(const char* s) {
    return FieldValueStruct({.lkString = QString::fromUtf8(s)});
}

class UserAuditLog : public records_test::StoreTest {
protected:
    // The clock answers the queued times in turn and then repeats the last.
    void setClock(std::deque<QDateTime> times) { m_times = std::move(times); }

    Status log(CollectionName collection,
               const char* fieldName,
               std::optional<FieldValueStruct> after,
               std::optional<FieldValueStruct> before) {
        std::optional<Status> status;
        // The clock and the app state are passed as options, which keeps the real time out of the
        // results. The clock callback uses the fixture, which outlives the call.
        createUserAuditLog(store(),
                           kUser,
                           collection,
                           QString::fromUtf8(fieldName),
                           after,
                           before,
                           context(),
                           [&](Status s) { status = std::move(s); },
                           {.clock = [this] { return nextTime(); }, .appState = &m_appState});
        if (!waitFor([&] { return status.has_value(); })) {
            return Error{ErrorCode::Unknown, QStringLiteral("no answer")};
        }
        return *status;
    }

    // The user's log documents, by id.
    std::vector<DocumentSnapshot> logDocuments() {
        // No date filter is set, so a document written for the wrong day would show up too. The
        // signed-in user must be allowed to read U1's log.
        auto result = query(Query(UserAuditLogsRecord::collection(kUser)));
        EXPECT_TRUE(result.ok()) << result.error().toString().toStdString();
        return result.ok() ? result.value().documents : std::vector<DocumentSnapshot>{};
    }

    static const ValueList& changesOf(const DocumentSnapshot& doc) {
        // The field has to be present, because the result of find is dereferenced directly. Keep
        // the document alive while using the returned list.
        return doc.data.find(QStringLiteral("audit_log_changes"))->toList();
    }

    LKAppState m_appState;

private:
    QDateTime nextTime() {
        // Copied before the pop below removes it. The queue must hold at least one time, so
        // setClock needs a list that is not empty.
        const QDateTime t = m_times.front();
        // The last time is never removed: with times A and B queued, the calls answer A, B, B and
        // so on.
        if (m_times.size() > 1) {
            m_times.pop_front();
        }
        return t;
    }
    // Used by tests that don't set a clock; its day is the one they expect in the "date" field.
    std::deque<QDateTime> m_times{localTime(2024, 7, 25, 10, 0, 0)};
};

TEST_F(UserAuditLog, CreatingASetWritesAnEntryWithoutABeforeValue) {
    const QDateTime now = localTime(2024, 7, 25, 10, 30, 0);
    setClock({now});
    ASSERT_TRUE(log(CollectionName::sets, "set_name", text("Live"), std::nullopt).ok());

    const auto docs = logDocuments();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].data.value(QStringLiteral("date")), Value("2024-07-25"));
    // No id is passed in, so the call makes one for the new document.
    EXPECT_EQ(docs[0].reference.id().size(), 20);
    ASSERT_EQ(changesOf(docs[0]).size(), 1u);
    const ValueMap entry = changesOf(docs[0]).front().toMap();
    // Compares the whole map, so an unexpected extra key fails as well.
    EXPECT_EQ(entry,
              (ValueMap{{QStringLiteral("collection_name"), "sets"},
                        {QStringLiteral("field_name"), "set_name"},
                        {QStringLiteral("field_type"), "lk_string"},
                        {QStringLiteral("timestamp"), Timestamp::fromDateTime(now)},
                        {QStringLiteral("field_value_after"),
                         ValueMap{{QStringLiteral("lk_string"), "Live"}}}}));
    EXPECT_FALSE(entry.contains(QStringLiteral("field_value_before")));

    // The scratch values hold the day and the entry.
    EXPECT_EQ(m_appState.AuditLogDate(), QStringLiteral("2024-07-25"));
    EXPECT_EQ(m_appState.AuditLogChange().fieldValueAfter().lkString(), QStringLiteral("Live"));
}

TEST_F(UserAuditLog, SecondChangeOfTheDayAppendsToTheDaysDocument) {
    // Nine in the morning and six in the evening fall on the same local day, so the second call
    // has to find the first one's document by its date.
    setClock({localTime(2024, 7, 25, 9, 0, 0)});
    ASSERT_TRUE(log(CollectionName::sets, "set_name", text("Live"), std::nullopt).ok());
    setClock({localTime(2024, 7, 25, 18, 0, 0)});
    ASSERT_TRUE(log(CollectionName::playlists, "playlist_name", text("Encore"), text("Old")).ok());

    const auto docs = logDocuments();
    ASSERT_EQ(docs.size(), 1u);
    const ValueList& changes = changesOf(docs[0]);
    ASSERT_EQ(changes.size(), 2u);
    // The new entry goes to the end, which keeps the list in the order of the changes.
    EXPECT_EQ(changes[1].toMap().value(QStringLiteral("collection_name")), Value("playlists"));
    EXPECT_EQ(changes[1].toMap().value(QStringLiteral("field_value_before")),
              Value(ValueMap{{QStringLiteral("lk_string"), "Old"}}));
}

TEST_F(UserAuditLog, RenameToTheSameNameRecordsEqualValues) {
    // Equal values are not filtered out: the call still writes an entry, with both sides present.
    ASSERT_TRUE(log(CollectionName::sets, "set_name", text("Gigs"), text("Gigs")).ok());
    const auto docs = logDocuments();
    ASSERT_EQ(docs.size(), 1u);
    const ValueMap entry = changesOf(docs[0]).front().toMap();
    EXPECT_EQ(entry.value(QStringLiteral("field_value_before")),
              entry.value(QStringLiteral("field_value_after")));
}

TEST_F(UserAuditLog, ChangeJustAfterMidnightGoesToTheNewDay) {
    // The two times are only two seconds apart but on different dates, so it is the calendar day
    // that counts and not the time elapsed.
    setClock({localTime(2024, 7, 24, 23, 59, 59)});
    ASSERT_TRUE(log(CollectionName::sets, "set_name", text("A"), std::nullopt).ok());
    setClock({localTime(2024, 7, 25, 0, 0, 1)});
    ASSERT_TRUE(log(CollectionName::sets, "set_name", text("B"), text("A")).ok());

    QStringList dates;
    for (const auto& doc : logDocuments()) {
        dates << doc.data.value(QStringLiteral("date")).toString();
        EXPECT_EQ(changesOf(doc).size(), 1u);
    }
    // Documents are listed by id, and generated ids don't follow the dates, so the dates are
    // sorted before comparing.
    dates.sort();
    EXPECT_EQ(dates, (QStringList{QStringLiteral("2024-07-24"), QStringLiteral("2024-07-25")}));
}

TEST_F(UserAuditLog, DayDocumentWithAnEmptyListGetsASecondDocument) {
    const DocumentReference empty =
        UserAuditLogsRecord::collection(kUser).document(QStringLiteral("E1"));
    // The date matches the default clock's day, so only the empty list sets this document apart
    // from one that would be appended to.
    ASSERT_TRUE(set(empty,
                    {{QStringLiteral("date"), "2024-07-25"},
                     {QStringLiteral("audit_log_changes"), ValueList{}}})
                    .ok());
    ASSERT_TRUE(log(CollectionName::sets, "set_name", text("Live"), std::nullopt).ok());

    const auto docs = logDocuments();
    ASSERT_EQ(docs.size(), 2u);
    for (const auto& doc : docs) {
        EXPECT_EQ(doc.data.value(QStringLiteral("date")), Value("2024-07-25"));
        // E1 has to stay empty while the new document holds the entry. Choosing the count by
        // reference avoids relying on the order of the two.
        EXPECT_EQ(changesOf(doc).size(), doc.reference == empty ? 0u : 1u)
            << doc.reference.path().toStdString();
    }
}

TEST_F(UserAuditLog, FailedLookupGoesToTheCallerAndWritesNothing) {
    // Only the signed-in user changes; the log call still targets U1.
    signIn(QStringLiteral("U2")); // U2 may not read U1's log
    const Status status = log(CollectionName::sets, "set_name", text("Live"), std::nullopt);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, ErrorCode::PermissionDenied);
    // Reading the log needs U1 again, or this check would run into the same refusal.
    signIn(QStringLiteral("U1"));
    EXPECT_TRUE(logDocuments().empty());
}

} // namespace
} // namespace tc
