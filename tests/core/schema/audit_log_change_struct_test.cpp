#include "core/schema/structs/audit_log_change_struct.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

const Timestamp kWhen = Timestamp::fromMicroseconds(1'721'901'600'000'000);

FieldValueStruct text(const char* s) {
    return FieldValueStruct({.lkString = QString::fromUtf8(s)});
}

TEST(FieldValueStruct, OnlyTheSetFieldIsInTheMap) {
    EXPECT_EQ(text("Drums").toMap(), (ValueMap{{QStringLiteral("lk_string"), "Drums"}}));
    EXPECT_EQ(text("Drums").toString(), QStringLiteral("FieldValueStruct({lk_string: Drums})"));
}

TEST(FieldValueStruct, EmptyEqualsDefaultsAndHashesAlike) {
    const FieldValueStruct empty;
    EXPECT_TRUE(empty.toMap().isEmpty());
    const FieldValueStruct defaults({.lkInteger = 0,
                                     .lkDouble = -0.0,
                                     .lkString = QString(),
                                     .lkBoolean = false,
                                     .lkImagePath = QStringLiteral("")});
    EXPECT_EQ(empty, defaults);
    EXPECT_EQ(qHash(empty), qHash(defaults));
    // Colour, date-time and point have no default: set differs from none.
    EXPECT_NE(empty, FieldValueStruct({.lkColor = Color(0xFF000000)}));
    EXPECT_NE(empty, FieldValueStruct({.lkDateTime = Timestamp()}));
    EXPECT_NE(empty, FieldValueStruct({.lkLatLng = LatLng(0, 0)}));
    EXPECT_NE(empty, text("x"));
}

TEST(AuditLogChangeStruct, CreationEntryHasNoBeforeKey) {
    const AuditLogChangeStruct change({.collectionName = CollectionName::sets,
                                       .fieldName = QStringLiteral("set_name"),
                                       .fieldType = FieldType::lk_string,
                                       .timestamp = kWhen,
                                       .fieldValueAfter = text("Live")});
    for (bool create : {false, true}) {
        SCOPED_TRACE(create);
        const ValueMap stored =
            getAuditLogChangeFirestoreData(updateAuditLogChangeStruct(change, create));
        EXPECT_EQ(stored,
                  (ValueMap{{QStringLiteral("collection_name"), "sets"},
                            {QStringLiteral("field_name"), "set_name"},
                            {QStringLiteral("field_type"), "lk_string"},
                            {QStringLiteral("timestamp"), kWhen},
                            {QStringLiteral("field_value_after"),
                             ValueMap{{QStringLiteral("lk_string"), "Live"}}}}));
    }
}

} // namespace
} // namespace tc
