/*
 * Tests the conversions of the audit log's value structs without a store. A struct can become a
 * plain map, a stored map or text, and fromMap builds it again, with mapFromFirestore applied
 * first when the map is in stored form. Two ideas run through the cases: an unset field is left
 * out of the maps, yet equality and hashing treat it like its default where it has one. Values of
 * the wrong type throw ConversionError, while unknown names and unreadable colours read as none.
 */
#include "core/schema/conversion.h"
#include "core/schema/structs/audit_log_change_struct.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tc {
namespace {

// Keeps the many map keys below short.
QString k(const char* key) {
    return QString::fromUtf8(key);
}

// 1,721,901,600 seconds after the epoch, which is 2024-07-25 at 10:00:00 UTC, as the textual form
// at the end shows.
const Timestamp kWhen = Timestamp::fromMicroseconds(1'721'901'600'000'000);

FieldValueStruct text(const char* s) {
    return FieldValueStruct({.lkString = QString::fromUtf8(s)});
}

// --- FieldValueStruct ---------------------------------------------------------

TEST(FieldValueStruct, OnlyTheSetFieldIsInTheMap) {
    EXPECT_EQ(text("Drums").toMap(), (ValueMap{{k("lk_string"), "Drums"}}));
    EXPECT_EQ(text("Drums").toString(), k("FieldValueStruct({lk_string: Drums})"));
}

TEST(FieldValueStruct, EmptyEqualsDefaultsAndHashesAlike) {
    const FieldValueStruct empty;
    EXPECT_TRUE(empty.toMap().isEmpty());
    EXPECT_EQ(empty, FieldValueStruct());
    // The negative zero is deliberate: it compares equal to 0.0 but has different bits, so a hash
    // taken over the raw bits would differ. The null and the empty string have to count as the
    // same value too.
    const FieldValueStruct defaults({.lkInteger = 0,
                                     .lkDouble = -0.0,
                                     .lkString = QString(),
                                     .lkBoolean = false,
                                     .lkImagePath = k("")});
    EXPECT_EQ(empty, defaults);
    // Equal values must hash alike, or a hash container could miss an entry it holds.
    EXPECT_EQ(qHash(empty), qHash(defaults));
    // Colour, date-time and point have no default: set differs from none.
    EXPECT_NE(empty, FieldValueStruct({.lkColor = Color(0xFF000000)}));
    EXPECT_NE(empty, FieldValueStruct({.lkDateTime = Timestamp()}));
    EXPECT_NE(empty, FieldValueStruct({.lkLatLng = LatLng(0, 0)}));
    EXPECT_NE(empty, text("x"));
    // Both numbers become 0 when cut to an integer, so this catches a comparison that loses the
    // fraction.
    EXPECT_NE(FieldValueStruct({.lkDouble = 0.5}), FieldValueStruct({.lkDouble = 0.25}));
}

TEST(FieldValueStruct, AllKindsRoundTripThroughTheStoredForm) {
    // Each field gets a value other than its default, so one that is lost on the way can't pass as
    // equal.
    const FieldValueStruct full({.lkInteger = 12,
                                 .lkDouble = 2.5,
                                 .lkString = k("Live"),
                                 .lkBoolean = true,
                                 .lkColor = Color(0xFF6D5FED),
                                 .lkImagePath = k("i.png"),
                                 .lkVideoPath = k("v.mp4"),
                                 .lkAudioPath = k("a.mp3"),
                                 .lkDateTime = kWhen,
                                 .lkLatLng = LatLng(48.1, 11.5)});
    const ValueMap stored = getFieldValueFirestoreData(full);
    // The comparison includes the order of the keys, which follows the struct's declaration and
    // not the alphabet.
    EXPECT_EQ(stored.keys(),
              (QStringList{k("lk_integer"),
                           k("lk_double"),
                           k("lk_string"),
                           k("lk_boolean"),
                           k("lk_color"),
                           k("lk_image_path"),
                           k("lk_video_path"),
                           k("lk_audio_path"),
                           k("lk_date_time"),
                           k("lk_lat_lng")}));
    // The stored text has no alpha part: 0xFF6D5FED becomes "#6d5fed", and reading it back yields
    // the opaque colour again.
    EXPECT_EQ(stored.value(k("lk_color")), Value("#6d5fed"));
    const FieldValueStruct back = FieldValueStruct::fromMap(mapFromFirestore(stored));
    EXPECT_EQ(back, full);
    // Equality can't tell an unset field from one holding its default, so the maps are compared as
    // well.
    EXPECT_EQ(back.toMap(), full.toMap()) << "no field is lost or defaulted on the way";
}

TEST(FieldValueStruct, NumbersAreReadLeniently) {
    // A double without a fraction is accepted as an integer, and an integer as a double. Text that
    // is no colour gives no value instead of an error.
    const auto value = FieldValueStruct::fromMap(
        {{k("lk_integer"), 12.0}, {k("lk_double"), 3}, {k("lk_color"), "not a colour"}});
    EXPECT_EQ(value.fields().lkInteger, 12);
    EXPECT_EQ(value.fields().lkDouble, 3.0);
    EXPECT_EQ(value.fields().lkColor, std::nullopt);
}

struct WrongEntry {
    const char* key;
    Value value;
    // Found by the test framework through the argument's type, so a failing case prints its key
    // and value instead of raw bytes.
    friend void PrintTo(const WrongEntry& c, std::ostream* os) {
        *os << c.key << ": " << c.value.debugString().toStdString();
    }
};

class FieldValueWrongType : public ::testing::TestWithParam<WrongEntry> {};

// Each case passes a map with a single entry, so the error can only come from that entry.
TEST_P(FieldValueWrongType, FromMapFails) {
    EXPECT_THROW(FieldValueStruct::fromMap({{k(GetParam().key), GetParam().value}}),
                 ConversionError);
}

// The 12.5 marks the limit of the lenient reading: 12.0 is accepted as an integer, but a fraction
// is refused and not rounded. Text is not parsed into numbers or booleans either.
INSTANTIATE_TEST_SUITE_P(Entries,
                         FieldValueWrongType,
                         ::testing::Values(WrongEntry{"lk_integer", Value(12.5)},
                                           WrongEntry{"lk_double", Value("2.5")},
                                           WrongEntry{"lk_string", Value(3)},
                                           WrongEntry{"lk_boolean", Value("true")},
                                           WrongEntry{"lk_audio_path", Value(false)},
                                           WrongEntry{"lk_date_time", Value(1'000)},
                                           WrongEntry{"lk_lat_lng", Value(ValueMap())}));

TEST(FieldValueStruct, MaybeFromMapReadsOnlyMaps) {
    EXPECT_EQ(FieldValueStruct::maybeFromMap(Value(ValueMap{{k("lk_string"), "x"}})), text("x"));
    // An absent value and a value of another type both give none here, where a map with a mistyped
    // entry makes fromMap throw.
    EXPECT_FALSE(FieldValueStruct::maybeFromMap(Value()).has_value());
    EXPECT_FALSE(FieldValueStruct::maybeFromMap(Value("x")).has_value());
}

TEST(AddFieldValueStructData, WritesDottedKeysOrOneNestedMapOnCreate) {
    // The old "v" has to disappear when "v.lk_string" is added, since both keys would address the
    // same place. Unrelated keys stay.
    ValueMap data{{k("v"), "old"}, {k("other"), 1}};
    addFieldValueStructData(data, text("Live"), k("v"));
    EXPECT_EQ(data, (ValueMap{{k("other"), 1}, {k("v.lk_string"), "Live"}}));

    FieldValueStruct created = text("Live");
    // With create set, the value goes in whole under its own key instead of being spread over
    // dotted keys.
    created.setFirestoreUtilData({.clearUnsetFields = false, .create = true});
    addFieldValueStructData(data, created, k("w"));
    EXPECT_EQ(data.value(k("w")), Value(ValueMap{{k("lk_string"), "Live"}}));

    // Passing no value removes the key, even though it held something unrelated to the struct.
    addFieldValueStructData(data, std::nullopt, k("other"));
    EXPECT_FALSE(data.contains(k("other")));
}

// --- AuditLogChangeStruct -----------------------------------------------------

AuditLogChangeStruct setNameChange(std::optional<FieldValueStruct> before,
                                   std::optional<FieldValueStruct> after) {
    // Everything but the two values is fixed, so differences between the tests below come from
    // these alone.
    return AuditLogChangeStruct({.collectionName = CollectionName::sets,
                                 .fieldName = k("set_name"),
                                 .fieldType = FieldType::lk_string,
                                 .timestamp = kWhen,
                                 .fieldValueBefore = std::move(before),
                                 .fieldValueAfter = std::move(after)});
}

TEST(AuditLogChangeStruct, CreationEntryHasNoBeforeKey) {
    // The create flag must not change the result: in both runs the after value is a nested map,
    // with no dotted key at the top level.
    for (bool create : {false, true}) {
        SCOPED_TRACE(create);
        const ValueMap stored = getAuditLogChangeFirestoreData(
            updateAuditLogChangeStruct(setNameChange(std::nullopt, text("Live")), create));
        EXPECT_EQ(stored,
                  (ValueMap{{k("collection_name"), "sets"},
                            {k("field_name"), "set_name"},
                            {k("field_type"), "lk_string"},
                            {k("timestamp"), kWhen},
                            {k("field_value_after"), ValueMap{{k("lk_string"), "Live"}}}}));
    }
}

TEST(AuditLogChangeStruct, RenameEntryHoldsBothValuesAsNestedMaps) {
    const ValueMap stored = getAuditLogChangeFirestoreData(setNameChange(text("Old"), text("New")));
    EXPECT_EQ(stored.value(k("field_value_before")), Value(ValueMap{{k("lk_string"), "Old"}}));
    EXPECT_EQ(stored.value(k("field_value_after")), Value(ValueMap{{k("lk_string"), "New"}}));
    // Four fixed fields plus the before and after values.
    EXPECT_EQ(stored.size(), 6);
}

TEST(AuditLogChangeStruct, PresentButEmptyValueIsAnEmptyMap) {
    const ValueMap stored =
        getAuditLogChangeFirestoreData(setNameChange(FieldValueStruct(), text("New")));
    // A value that is present but empty is stored as {}, while an absent one leaves no key at all.
    EXPECT_EQ(stored.value(k("field_value_before")), Value(ValueMap()));
}

TEST(AuditLogChangeStruct, StoredFormReadsBackEqual) {
    const auto change = setNameChange(text("Old"), text("New"));
    const auto back =
        AuditLogChangeStruct::fromMap(mapFromFirestore(getAuditLogChangeFirestoreData(change)));
    EXPECT_EQ(back, change);
    // Needed beside the equality check, which would not notice an absent value coming back as an
    // empty one.
    EXPECT_EQ(back.toMap(), change.toMap());
}

TEST(AuditLogChangeStruct, EqualityUsesTheReadersDefaults) {
    const auto noBefore = setNameChange(std::nullopt, text("Live"));
    const auto emptyBefore = setNameChange(FieldValueStruct(), text("Live"));
    // These two are stored differently, one without the key and one with {}, yet count as equal
    // because an absent value is read as an empty struct.
    EXPECT_EQ(noBefore, emptyBefore);
    EXPECT_EQ(qHash(noBefore), qHash(emptyBefore));

    EXPECT_EQ(AuditLogChangeStruct(), AuditLogChangeStruct({.fieldName = k("")}));
    EXPECT_NE(noBefore, setNameChange(text("Old"), text("Live")));
    // Enums and the timestamp have no default to fall back on, so setting one always makes a
    // difference.
    EXPECT_NE(AuditLogChangeStruct(), AuditLogChangeStruct({.fieldType = FieldType::lk_string}));
    EXPECT_NE(AuditLogChangeStruct(), AuditLogChangeStruct({.timestamp = kWhen}));
}

TEST(AuditLogChangeStruct, UnknownEnumNamesReadAsNone) {
    // Names are matched with their case, so "LK_STRING" is as unknown as "albums".
    const auto change = AuditLogChangeStruct::fromMap({{k("collection_name"), "albums"},
                                                       {k("field_type"), "LK_STRING"},
                                                       {k("field_value_before"), "not a map"}});
    EXPECT_EQ(change.collectionName(), std::nullopt);
    EXPECT_EQ(change.fieldType(), std::nullopt);
    // The getter alone would hide the absence, because it returns an empty struct; this method
    // tells the two apart.
    EXPECT_FALSE(change.hasFieldValueBefore());
    EXPECT_EQ(change.fieldValueBefore(), FieldValueStruct());
}

TEST(AuditLogChangeStruct, WrongTypedEntryFails) {
    EXPECT_THROW(AuditLogChangeStruct::fromMap({{k("field_name"), 3}}), ConversionError);
    // A number is an error here, whereas an unknown name in the same field reads as none.
    EXPECT_THROW(AuditLogChangeStruct::fromMap({{k("collection_name"), 1}}), ConversionError);
    EXPECT_THROW(AuditLogChangeStruct::fromMap({{k("timestamp"), "2024-07-25"}}), ConversionError);
    // The error comes from the nested struct and passes through the outer fromMap.
    EXPECT_THROW(
        AuditLogChangeStruct::fromMap({{k("field_value_after"), ValueMap{{k("lk_string"), 1}}}}),
        ConversionError);
}

TEST(AuditLogChangeStruct, UpdateSetsTheWriteOptions) {
    const auto updated = updateAuditLogChangeStruct(setNameChange(std::nullopt, text("x")), true);
    EXPECT_EQ(updated.firestoreUtilData(),
              (FirestoreUtilData{.clearUnsetFields = false, .create = true, .delete_ = false}));
    // Leaving out the second argument means false, even when the struct passed in already had
    // create set.
    EXPECT_FALSE(updateAuditLogChangeStruct(updated).firestoreUtilData().create);
    // A newly built struct has clearUnsetFields on; going through the update function turns it
    // off.
    EXPECT_TRUE(AuditLogChangeStruct().firestoreUtilData().clearUnsetFields);
}

TEST(AuditLogChangeStruct, TextualForm) {
    // The absent before value is skipped, and the nested value is printed as a bare map, without
    // the struct's name around it.
    EXPECT_EQ(setNameChange(std::nullopt, text("Live")).toString(),
              k("AuditLogChangeStruct({collection_name: sets, field_name: set_name, "
                "field_type: lk_string, timestamp: Timestamp(2024-07-25T10:00:00.000000Z), "
                "field_value_after: {lk_string: Live}})"));
}

} // namespace
} // namespace tc
