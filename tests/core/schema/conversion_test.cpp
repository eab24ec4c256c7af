/*
 * Checks the conversions between stored Firestore maps and in-memory values. Reading folds dotted
 * keys into nested maps, drops firestoreUtilData and checks lists by their first element; writing
 * turns colours and enums into strings and drops the same key, but leaves dotted keys alone. The
 * typed readers work on single values: castToType checks one, and the list readers apply such a
 * check, or a struct's own reader, to the elements. A wrong kind raises ConversionError in
 * castToType, while null gives none.
 */
#include "core/schema/conversion.h"
#include "core/schema/enums/enums.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace tc {
namespace {

QString k(const char* key) {
    return QString::fromUtf8(key);
}

// Two distinct instants, one and two seconds after the epoch, so that a swapped or lost list
// element shows up in a comparison.
const Timestamp kT1 = Timestamp::fromMicroseconds(1'000'000);
const Timestamp kT2 = Timestamp::fromMicroseconds(2'000'000);

// --- mergeNestedFields -------------------------------------------------------

struct MergeCase {
    const char* name;
    ValueMap input;
    ValueMap expected;
    // GoogleTest finds this friend by argument-dependent lookup and prints the case name instead
    // of the raw bytes of the struct.
    friend void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }
};

class MergeNestedFields : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeNestedFields, FoldsDottedKeys) {
    // The parameter is const and shared, so the test folds a copy.
    ValueMap data = GetParam().input;
    ValueMap& result = mergeNestedFields(data);
    // Comparing addresses proves that the returned reference is the argument itself and not a
    // second map.
    EXPECT_EQ(&result, &data) << "changes the map in place";
    EXPECT_EQ(data, GetParam().expected) << data.debugString().toStdString();
}

// In the worked example the existing map under a keeps x, then gains b = 1 from a.b and c = {d: 2}
// from a.c.d, while e has no dot and stays as it is. When a holds 5 instead of a map, the 5 is
// lost, because a number cannot take the nested entry. The name generator at the end supplies the
// test name suffix, so case names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    MergeNestedFields,
    ::testing::Values(
        MergeCase{"WorkedExample",
                  {{k("a.b"), 1}, {k("a.c.d"), 2}, {k("a"), ValueMap{{k("x"), 0}}}, {k("e"), 3}},
                  {{k("a"), ValueMap{{k("x"), 0}, {k("b"), 1}, {k("c"), ValueMap{{k("d"), 2}}}}},
                   {k("e"), 3}}},
        MergeCase{"NonMapUnderFirstSegmentIsReplaced",
                  {{k("a.b"), 1}, {k("a"), 5}},
                  {{k("a"), ValueMap{{k("b"), 1}}}}},
        MergeCase{"DottedEntryWinsOverExistingKey",
                  {{k("a"), ValueMap{{k("b"), 0}, {k("x"), 9}}}, {k("a.b"), 1}},
                  {{k("a"), ValueMap{{k("b"), 1}, {k("x"), 9}}}}},
        MergeCase{"DottedKeysInsideNestedMaps",
                  {{k("m"), ValueMap{{k("x.y"), 1}}}},
                  {{k("m"), ValueMap{{k("x"), ValueMap{{k("y"), 1}}}}}}},
        MergeCase{
            "DeepPathAndSiblings",
            {{k("a.b.c.d"), 1}, {k("a.b.e"), 2}, {k("f.g"), 3}},
            {{k("a"), ValueMap{{k("b"), ValueMap{{k("c"), ValueMap{{k("d"), 1}}}, {k("e"), 2}}}}},
             {k("f"), ValueMap{{k("g"), 3}}}}},
        MergeCase{"PlainMapUnchanged",
                  {{k("a"), 1}, {k("b"), ValueList{Value(1), Value("x")}}},
                  {{k("a"), 1}, {k("b"), ValueList{Value(1), Value("x")}}}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(MergeNestedFieldsOrder, FirstSegmentKeepsItsPlaceOrIsAppended) {
    // The key a already stands second, so a.y folds into it there. No n exists, so n.x creates
    // one, which ends up last: z, a, n.
    ValueMap data{{k("z"), 1}, {k("a"), ValueMap()}, {k("n.x"), 2}, {k("a.y"), 3}};
    mergeNestedFields(data);
    EXPECT_EQ(data.keys(), (QStringList{k("z"), k("a"), k("n")}));
}

// --- mapFromFirestore ---------------------------------------------------------

TEST(MapFromFirestore, MergesDropsUtilDataAndConvertsNestedMaps) {
    // The util entry appears both at the top and inside a list element, and p.q is dotted inside
    // that element, so the test fails if the conversion does not descend into lists of maps.
    const ValueMap stored{
        {k("firestoreUtilData"), ValueMap{{k("create"), true}}},
        {k("a.b"), 1},
        {k("when"), kT1},
        {k("place"), LatLng(1.5, -2)},
        {k("items"),
         ValueList{Value(ValueMap{{k("p.q"), 1}, {k("firestoreUtilData"), 0}}),
                   Value(ValueMap{{k("r"), kT2}})}},
    };
    const ValueMap expected{
        {k("a"), ValueMap{{k("b"), 1}}},
        {k("when"), kT1},
        {k("place"), LatLng(1.5, -2)},
        {k("items"),
         ValueList{Value(ValueMap{{k("p"), ValueMap{{k("q"), 1}}}}),
                   Value(ValueMap{{k("r"), kT2}})}},
    };
    EXPECT_EQ(mapFromFirestore(stored), expected);
}

// Lists whose elements match their first one come back equal to the input, and an empty list
// passes although it has no first element to decide its kind.
TEST(MapFromFirestore, UniformListsOfTimestampsAndPointsPass) {
    const ValueMap stored{{k("times"), ValueList{Value(kT1), Value(kT2)}},
                          {k("points"), ValueList{Value(LatLng(1, 2)), Value(LatLng(3, 4))}},
                          {k("empty"), ValueList{}}};
    EXPECT_EQ(mapFromFirestore(stored), stored);
}

// A list whose first element is of a checked kind and whose second element breaks the rule.
struct BadList {
    const char* name;
    ValueList list;
    friend void PrintTo(const BadList& c, std::ostream* os) { *os << c.name; }
};

class MapFromFirestoreMixedList : public ::testing::TestWithParam<BadList> {};

TEST_P(MapFromFirestoreMixedList, FirstElementDecidesAndTheRestMustMatch) {
    EXPECT_THROW(mapFromFirestore({{k("field"), GetParam().list}}), ConversionError);
}

// Null does not count as a match either: a point followed by null fails just as a timestamp
// followed by text does.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    MapFromFirestoreMixedList,
    ::testing::Values(BadList{"TimestampThenString", {Value(kT1), Value("2024-07-25")}},
                      BadList{"PointThenNull", {Value(LatLng(1, 2)), Value()}},
                      BadList{"MapThenInteger", {Value(ValueMap()), Value(1)}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(MapFromFirestore, ListStartingWithAnotherKindPassesUnchanged) {
    // Only the first element decides: a string first leaves the list alone.
    const ValueMap stored{{k("mixed"), ValueList{Value("x"), Value(kT1), Value(ValueMap())}}};
    EXPECT_EQ(mapFromFirestore(stored), stored);
}

// --- mapToFirestore -----------------------------------------------------------

TEST(MapToFirestore, WritesColoursAndEnumsAsStringsRecursively) {
    // Mixes entries that must change with entries that must not. Points and the server timestamp
    // marker stay typed values, whereas colours and enums become strings at the top level, in
    // nested maps and in lists, including maps inside lists.
    const ValueMap memory{
        {k("firestoreUtilData"), ValueMap()},
        {k("color"), Color(0xFF6D5FED)},
        {k("mode"), enumValue(PlaylistAutoplayMode::PLAY_TRACK_THEN_STOP)},
        {k("colors"), ValueList{Value(Color(0xFF112233)), Value(Color(0x80FF0000))}},
        {k("types"), ValueList{enumValue(FieldType::lk_string), enumValue(FieldType::lk_double)}},
        {k("nested"),
         ValueMap{{k("c"), Color(0xFFFFFFFF)}, {k("firestoreUtilData"), 1}, {k("a.b"), 1}}},
        {k("maps"), ValueList{Value(ValueMap{{k("kind"), enumValue(CollectionName::sets)}})}},
        {k("point"), LatLng(1, 2)},
        {k("points"), ValueList{Value(LatLng(1, 2))}},
        {k("stamp"), Value::serverTimestamp()},
        {k("plain"), ValueList{Value("x"), Value(Color(0xFF000000))}},
    };
    // Colour text is lower case and as short as it can be: 0xFF112233 is opaque with doubled
    // digits in each channel, so it becomes #123. For 0x80FF0000 the alpha moves from the front to
    // the end, giving #ff000080, and 80 has no doubled digit, so the long form stays.
    const ValueMap expected{
        {k("color"), "#6d5fed"},
        {k("mode"), "PLAY_TRACK_THEN_STOP"},
        {k("colors"), ValueList{Value("#123"), Value("#ff000080")}},
        {k("types"), ValueList{Value("lk_string"), Value("lk_double")}},
        // Dotted keys are left for the caller to fold (update paths stay dotted).
        {k("nested"), ValueMap{{k("c"), "#fff"}, {k("a.b"), 1}}},
        {k("maps"), ValueList{Value(ValueMap{{k("kind"), "sets"}})}},
        {k("point"), LatLng(1, 2)},
        {k("points"), ValueList{Value(LatLng(1, 2))}},
        {k("stamp"), Value::serverTimestamp()},
        // The first element is a string: the list is not converted.
        {k("plain"), ValueList{Value("x"), Value(Color(0xFF000000))}},
    };
    EXPECT_EQ(mapToFirestore(memory), expected)
        << mapToFirestore(memory).debugString().toStdString();
}

TEST(MapToFirestore, ListStartingWithColourOrEnumMustHoldOnlyThose) {
    // The second element is valid colour text, but the list holds in-memory values at this stage,
    // so a string beside a Color is still a mismatch.
    EXPECT_THROW(mapToFirestore({{k("c"), ValueList{Value(Color(0xFF000000)), Value("#fff")}}}),
                 ConversionError);
    EXPECT_THROW(
        mapToFirestore({{k("e"), ValueList{enumValue(SearchResultType::SET), Value("PLAYLIST")}}}),
        ConversionError);
    // The same rule holds for a list that starts with a point, even though points are written
    // unchanged.
    EXPECT_THROW(mapToFirestore({{k("p"), ValueList{Value(LatLng(0, 0)), Value(1.0)}}}),
                 ConversionError);
}

// --- castToType ---------------------------------------------------------------

struct IntegerCase {
    // One input with its outcome. When throws is true, expected is not looked at.
    Value input;
    std::optional<qint64> expected; // none with throws=false: null in, none out
    bool throws = false;
    friend void PrintTo(const IntegerCase& c, std::ostream* os) {
        *os << c.input.debugString().toStdString();
    }
};

class CastToInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(CastToInteger, AcceptsWholeNumbersOnly) {
    const auto& c = GetParam();
    // Null and a refused value must stay distinct: the first returns none, the second throws.
    if (c.throws) {
        EXPECT_THROW(castToType<qint64>(c.input), ConversionError)
            << c.input.debugString().toStdString();
    } else {
        EXPECT_EQ(castToType<qint64>(c.input), c.expected);
    }
}

// A double passes when it has no fraction, so 12.0 gives 12 and 12.5 throws. 1e30 is whole but far
// above the qint64 limit of about 9.2e18, and NaN is no number at all, so both throw too. Text and
// booleans are not converted, even when they look like a number.
INSTANTIATE_TEST_SUITE_P(Cases,
                         CastToInteger,
                         ::testing::Values(IntegerCase{Value(), std::nullopt},
                                           IntegerCase{Value(12), 12},
                                           IntegerCase{Value(12.0), 12},
                                           IntegerCase{Value(-3.0), -3},
                                           IntegerCase{Value(12.5), std::nullopt, true},
                                           IntegerCase{Value(1e30), std::nullopt, true},
                                           IntegerCase{Value(std::nan("")), std::nullopt, true},
                                           IntegerCase{Value("12"), std::nullopt, true},
                                           IntegerCase{Value(true), std::nullopt, true}));

TEST(CastToType, DoubleAcceptsAnyNumber) {
    // Widening an integer is allowed here, unlike the narrowing of 2.5 to an integer.
    EXPECT_EQ(castToType<double>(Value(3)), 3.0);
    EXPECT_EQ(castToType<double>(Value(2.5)), 2.5);
    EXPECT_EQ(castToType<double>(Value()), std::nullopt);
    EXPECT_THROW(castToType<double>(Value("3")), ConversionError);
}

TEST(CastToType, OtherKindsMustAlreadyBeTheType) {
    const DocumentReference ref(k("users/U1"));
    EXPECT_EQ(castToType<QString>(Value("x")), k("x"));
    EXPECT_EQ(castToType<bool>(Value(false)), false);
    EXPECT_EQ(castToType<Timestamp>(Value(kT1)), kT1);
    EXPECT_EQ(castToType<DocumentReference>(Value(ref)), ref);
    EXPECT_EQ(castToType<LatLng>(Value(LatLng(1, 2))), LatLng(1, 2));
    EXPECT_EQ(castToType<QString>(Value()), std::nullopt);

    // Each of these inputs could be read as the wanted type by a lenient parser: 1 as true, a
    // count of microseconds as a timestamp, a path as a reference, two numbers as a point. The
    // cast refuses them all.
    EXPECT_THROW(castToType<QString>(Value(3)), ConversionError);
    EXPECT_THROW(castToType<bool>(Value(1)), ConversionError);
    EXPECT_THROW(castToType<Timestamp>(Value(1'000'000)), ConversionError);
    EXPECT_THROW(castToType<DocumentReference>(Value("users/U1")), ConversionError);
    EXPECT_THROW(castToType<LatLng>(Value(ValueList{Value(1.0), Value(2.0)})), ConversionError);
}

// --- list readers -------------------------------------------------------------

TEST(GetDataList, CastsEachElement) {
    EXPECT_EQ(getDataList<QString>(Value::fromStringList({k("U1"), k("U2")})),
              (std::vector<QString>{k("U1"), k("U2")}));
    // The integer 1 is widened as in castToType<double>, so a list may mix whole and fractional
    // numbers.
    EXPECT_EQ(getDataList<double>(Value(ValueList{Value(1), Value(2.5)})),
              (std::vector<double>{1.0, 2.5}));
    // An empty list gives an empty vector, which callers can tell apart from the none returned for
    // a value that is not a list.
    EXPECT_EQ(getDataList<QString>(Value(ValueList{})), std::vector<QString>{});
}

TEST(GetDataList, NonListGivesNoneAndBadElementsThrow) {
    EXPECT_EQ(getDataList<QString>(Value()), std::nullopt);
    EXPECT_EQ(getDataList<QString>(Value("U1")), std::nullopt);
    // A lone null casts to none, but inside a list it throws, because a vector of plain strings
    // has no place for none.
    EXPECT_THROW(getDataList<QString>(Value(ValueList{Value("U1"), Value()})), ConversionError);
    EXPECT_THROW(getDataList<QString>(Value(ValueList{Value("U1"), Value(2)})), ConversionError);
    EXPECT_THROW(getDataList<qint64>(Value(ValueList{Value(1), Value(1.5)})), ConversionError);
}

// A minimal struct with the static reader that getStructList needs. Its reader throws on a name of
// the wrong type and turns a null name into an empty string.
struct Named {
    QString name;
    static Named fromMap(const ValueMap& m) {
        return {castToType<QString>(m.value(k("name"))).value_or(QString())};
    }
    friend bool operator==(const Named&, const Named&) = default;
};

// The text and the null are skipped without an error, so four elements give two structs and
// positions in the result need not match those in the list.
TEST(GetStructList, ReadsMapsAndSkipsOtherElements) {
    const Value list(ValueList{Value("stray"),
                               Value(ValueMap{{k("name"), "a"}}),
                               Value(),
                               Value(ValueMap{{k("name"), "b"}})});
    EXPECT_EQ(getStructList<Named>(list, &Named::fromMap),
              (std::vector<Named>{{k("a")}, {k("b")}}));
    EXPECT_EQ(getStructList<Named>(Value(ValueMap()), &Named::fromMap), std::nullopt);
    // Skipping applies to elements that are not maps. Once an element is a map, an error from its
    // reader reaches the caller.
    EXPECT_THROW(
        getStructList<Named>(Value(ValueList{Value(ValueMap{{k("name"), 3}})}), &Named::fromMap),
        ConversionError);
}

// --- small helpers ------------------------------------------------------------

TEST(GetSchemaColor, ParsesCssStringsAndPassesColours) {
    // Six digits carry no alpha, so the parsed colour is fully opaque: #6d5fed becomes 0xFF6D5FED.
    EXPECT_EQ(getSchemaColor(Value("#6d5fed")), Color(0xFF6D5FED));
    EXPECT_EQ(getSchemaColor(Value(Color(0x80FF0000))), Color(0x80FF0000));
    EXPECT_EQ(getSchemaColor(Value("not a colour")), std::nullopt);
    // The number has the same bits as the colour above, yet a plain integer is not taken as one.
    EXPECT_EQ(getSchemaColor(Value(0xFF6D5FED)), std::nullopt);
    EXPECT_EQ(getSchemaColor(Value()), std::nullopt);
}

TEST(SafeGet, ReturnsTheResultOrReportsTheFailure) {
    EXPECT_EQ(safeGet([] { return 7; }), 7);

    // The callback receives the exception before none is returned. The message has to mention the
    // wanted type, here an integer.
    QString reported;
    const auto failed =
        safeGet([]() -> qint64 { return castToType<qint64>(Value(2.5)).value(); },
                [&](const std::exception& e) { reported = QString::fromUtf8(e.what()); });
    EXPECT_EQ(failed, std::nullopt);
    EXPECT_TRUE(reported.contains(k("integer"))) << reported.toStdString();

    // The callback is optional; without it the failure is dropped. The explicit int is needed
    // because a lambda that only throws would otherwise return void.
    EXPECT_EQ(safeGet([]() -> int { throw ConversionError(k("x")); }), std::nullopt);
}

TEST(ToRef, MakesReferencesFromPaths) {
    // Four segments alternate collection and document, so the path ends in a document and its last
    // segment is the id. A single segment names a collection and is refused.
    EXPECT_EQ(toRef(k("tracks/T1/markers/M1")).id(), k("M1"));
    EXPECT_THROW(toRef(k("tracks")), InvalidPathError);
}

TEST(WithoutNulls, DropsOnlyNullEntries) {
    // False, zero and the empty string look empty but are real values, so a filter based on
    // truthiness would fail here.
    const ValueMap data{
        {k("a"), Value()}, {k("b"), false}, {k("c"), 0}, {k("d"), ""}, {k("e"), Value()}};
    const ValueMap result = withoutNulls(data);
    EXPECT_EQ(result, (ValueMap{{k("b"), false}, {k("c"), 0}, {k("d"), ""}}));
    // The remaining keys keep their original order.
    EXPECT_EQ(result.keys(), (QStringList{k("b"), k("c"), k("d")}));
}

} // namespace
} // namespace tc
