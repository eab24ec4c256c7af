/*
 * Checks both directions of the conversion between Value and the JSON of the REST API. One table
 * of rows drives the two main checks: a value must encode to exactly the row's text, and that same
 * text must decode to an equal value of the same kind. The remaining tests each take one side:
 * other forms accepted when reading, input that must fail, kinds refused when writing, whole
 * documents, and the quoting of field paths. No test leaves state for another, so they can run in
 * any order.
 */
#include "hosted/store/value_codec.h"
#include "rest_test_support.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tc::hosted::rest {
namespace {

using namespace tc::hosted::rest::test;

// Text that is not valid JSON, or whose top level is not an object, gives an empty object here and
// no error. A row meant to show a malformed value must therefore still be well-formed JSON, or it
// repeats the empty-object case.
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// A value, its REST form exactly as sent, and the value read back from it.
struct CodecRow {
    // Becomes the end of the test's name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    const char* name;
    Value value;
    // Compared byte for byte, so it has no spaces and its keys are in QJsonObject's sorted order:
    // "" before "a.b", "latitude" before "longitude".
    const char* json;
};

// The rows sit on the edges of each kind. The 64-bit limits travel as strings because a JSON
// number read as a double is exact only up to 2^53. One microsecond before the epoch must borrow
// from the seconds, giving 23:59:59.999999 of the day before. The bytes 00 FF 10 need their
// explicit length of 3, since the first is a zero that would end a C string; they encode to AP8Q.
std::vector<CodecRow> codecRows() {
    const double inf = std::numeric_limits<double>::infinity();
    return {
        {"Null", Value(), R"({"nullValue":null})"},
        {"Boolean", Value(true), R"({"booleanValue":true})"},
        {"IntegerAsDecimalString", Value(-7), R"({"integerValue":"-7"})"},
        {"LargestInteger",
         Value(std::numeric_limits<qint64>::max()),
         R"({"integerValue":"9223372036854775807"})"},
        {"SmallestInteger",
         Value(std::numeric_limits<qint64>::min()),
         R"({"integerValue":"-9223372036854775808"})"},
        {"DoubleKeepsItsKindWhenWhole", Value(3.0), R"({"doubleValue":3})"},
        {"DoubleShortestRoundTrip", Value(0.1), R"({"doubleValue":0.1})"},
        {"NaN", Value(std::nan("")), R"({"doubleValue":"NaN"})"},
        {"Infinity", Value(inf), R"({"doubleValue":"Infinity"})"},
        {"MinusInfinity", Value(-inf), R"({"doubleValue":"-Infinity"})"},
        {"StringWithNonAscii",
         Value(q("Grüße \U0001F3B5")),
         "{\"stringValue\":\"Grüße \U0001F3B5\"}"},
        {"EmptyString", Value(q("")), R"({"stringValue":""})"},
        {"BytesAsBase64", Value(QByteArray("\x00\xff\x10", 3)), R"({"bytesValue":"AP8Q"})"},
        {"TimestampKeepsMicroseconds",
         Value(Timestamp::fromMicroseconds(1'721'901'600'000'001)),
         R"({"timestampValue":"2024-07-25T10:00:00.000001Z"})"},
        {"TimestampBeforeTheEpoch",
         Value(Timestamp::fromMicroseconds(-1)),
         R"({"timestampValue":"1969-12-31T23:59:59.999999Z"})"},
        {"GeoPoint",
         Value(LatLng(51.5, -0.25)),
         R"({"geoPointValue":{"latitude":51.5,"longitude":-0.25}})"},
        {"ReferenceAsFullName",
         Value(DocumentReference(q("tracks/t1/markers/m1"))),
         R"({"referenceValue":"projects/p/databases/(default)/documents/tracks/t1/markers/m1"})"},
        {"EmptyList", Value(ValueList{}), R"({"arrayValue":{"values":[]}})"},
        {"ListOfMixedKinds",
         Value(ValueList{Value(1), Value(q("a")), Value()}),
         R"({"arrayValue":{"values":[{"integerValue":"1"},{"stringValue":"a"},{"nullValue":null}]}})"},
        {"MapWithDottedAndEmptyKeys",
         Value(ValueMap{{q("a.b"), 1}, {q(""), true}}),
         R"({"mapValue":{"fields":{"":{"booleanValue":true},"a.b":{"integerValue":"1"}}}})"},
        {"MapInListInMap",
         Value(ValueMap{{q("l"), ValueList{Value(ValueMap{{q("k"), 2.5}})}}}),
         R"({"mapValue":{"fields":{"l":{"arrayValue":{"values":[{"mapValue":{"fields":{"k":{"doubleValue":2.5}}}}]}}}}})"},
    };
}

class ValueCodec : public ::testing::TestWithParam<CodecRow> {};

TEST_P(ValueCodec, EncodesToTheRestFormAndDecodesBack) {
    const CodecRow& row = GetParam();
    Result<QJsonObject> encoded = encodeValue(row.value, db);
    ASSERT_TRUE(encoded) << encoded.error().toString().toStdString();
    EXPECT_EQ(compact(*encoded), QByteArray(row.json));
    // Reads the row's own text and not the encoder's output, so that matching mistakes in the two
    // directions cannot cancel out.
    Result<Value> decoded = decodeValue(parse(row.json));
    ASSERT_TRUE(decoded) << decoded.error().toString().toStdString();
    // The NaN row passes only if Value's equality takes NaN as equal to itself, which a plain
    // comparison of doubles does not.
    EXPECT_EQ(*decoded, row.value) << decoded->debugString().toStdString();
    // The JSON number 3 under doubleValue must come back as a double, not as an integer.
    EXPECT_EQ(decoded->type(), row.value.type());
}

INSTANTIATE_TEST_SUITE_P(Values, ValueCodec, ::testing::ValuesIn(codecRows()), [](const auto& row) {
    return std::string(row.param.name);
});

// Digits beyond microseconds are cut off, not rounded: .123456789 gives 123456, where rounding
// would give 123457. An offset is taken away to reach UTC, so 12:00:00.5+02:00 is 10:00:00.5. A
// list, map or point without its inner members reads as empty or as zero coordinates.
TEST(ValueCodecReading, AcceptsTheOtherFormsTheServiceSends) {
    const std::vector<std::pair<const char*, Value>> rows{
        {R"({"integerValue":12})", Value(12)},
        {R"({"doubleValue":"2.5"})", Value(2.5)},
        {R"({"timestampValue":"2024-07-25T10:00:00Z"})",
         Value(Timestamp::fromMicroseconds(1'721'901'600'000'000))},
        {R"({"timestampValue":"2024-07-25T10:00:00.123456789Z"})",
         Value(Timestamp::fromMicroseconds(1'721'901'600'123'456))},
        {R"({"timestampValue":"2024-07-25T12:00:00.5+02:00"})",
         Value(Timestamp::fromMicroseconds(1'721'901'600'500'000))},
        {R"({"arrayValue":{}})", Value(ValueList{})},
        {R"({"mapValue":{}})", Value(ValueMap{})},
        {R"({"geoPointValue":{}})", Value(LatLng(0, 0))},
    };
    for (const auto& [json, expected] : rows) {
        Result<Value> decoded = decodeValue(parse(json));
        ASSERT_TRUE(decoded) << json;
        EXPECT_EQ(*decoded, expected) << json;
    }
}

// Times that fall in a gap or an overlap of some local zone's clock (the
// suite runs under several TZ values, tests/hosted/CMakeLists.txt): they are
// UTC, whatever the zone.
TEST(ValueCodecReading, TimestampsAreUtcWhateverTheLocalZone) {
    // Input on the left, its re-encoded form on the right with six fraction digits. The last row
    // enters New York's gap only once its offset is removed: 07:15 at +05:00 is 02:15 UTC.
    const std::vector<std::pair<const char*, const char*>> rows{
        {"2024-03-10T02:15:00Z", "2024-03-10T02:15:00.000000Z"}, // New York springs forward
        {"2024-11-03T01:30:00Z", "2024-11-03T01:30:00.000000Z"}, // New York falls back
        {"2024-10-06T02:15:00Z", "2024-10-06T02:15:00.000000Z"}, // Lord Howe's half hour
        {"2024-03-31T02:30:00Z", "2024-03-31T02:30:00.000000Z"}, // Central Europe
        {"1986-01-01T00:10:00Z", "1986-01-01T00:10:00.000000Z"}, // Kathmandu to +05:45
        {"2024-03-10T07:15:00.25+05:00", "2024-03-10T02:15:00.250000Z"},
    };
    for (const auto& [text, utc] : rows) {
        const auto decoded = decodeTimestamp(q(text));
        ASSERT_TRUE(decoded) << text << " under TZ=" << qgetenv("TZ").constData();
        EXPECT_EQ(encodeTimestamp(*decoded), q(utc)) << text;
    }
    // The rows above would still pass if reading and writing were shifted by the same amount, so
    // one time is also compared with its absolute count: 1,710,036,900 seconds after the epoch.
    EXPECT_EQ(decodeTimestamp(q("2024-03-10T02:15:00Z"))->microseconds(),
              qint64(1'710'036'900) * 1'000'000);
}

// An object must hold exactly one known kind, so none, an unknown one and two at once all fail.
// Nothing is repaired: 1.5 is not cut to 1, and "***" is not skipped over as Qt's default base64
// decoding would do. One bad element fails the whole list. A reference needs the full name and
// must lead to a document, not stop at a collection such as "users".
TEST(ValueCodecReading, MalformedValuesFailAsInternal) {
    for (const char* json : {R"({})",
                             R"({"integerValue":"7x"})",
                             R"({"integerValue":1.5})",
                             R"({"doubleValue":"lots"})",
                             R"({"stringValue":3})",
                             R"({"bytesValue":"***"})",
                             R"({"timestampValue":"yesterday"})",
                             R"({"referenceValue":"users/alice"})",
                             R"({"referenceValue":"projects/p/databases/d/documents/users"})",
                             R"({"fancyValue":1})",
                             R"({"arrayValue":{"values":[{"integerValue":"x"}]}})",
                             R"({"nullValue":null,"booleanValue":true})"}) {
        Result<Value> decoded = decodeValue(parse(json));
        ASSERT_FALSE(decoded) << json;
        EXPECT_EQ(decoded.error().code, ErrorCode::Internal) << json;
    }
}

// Server times and array unions are instructions for a write, not values to store. The check goes
// down through containers: a server time inside a list inside a map refuses the whole value. A
// list directly inside a list is refused even when empty, while a list holding maps encodes. The
// code is InvalidArgument because the caller supplied the value; bad data when reading gives
// Internal.
TEST(ValueCodecWriting, KindsWithoutAStoredFormAreRefused) {
    const std::vector<Value> rows{
        Value(Color(0xFF112233)),
        Value(EnumValue{q("TrackSortingType"), q("NAME")}),
        Value::serverTimestamp(),
        Value::arrayUnion({Value(1)}),
        Value(ValueMap{{q("deep"), ValueList{Value::serverTimestamp()}}}),
        Value(ValueList{Value(ValueList{})}),
    };
    for (const Value& value : rows) {
        Result<QJsonObject> encoded = encodeValue(value, db);
        ASSERT_FALSE(encoded) << value.debugString().toStdString();
        EXPECT_EQ(encoded.error().code, ErrorCode::InvalidArgument);
    }
}

TEST(ValueCodecDocuments, DecodesNameDataAndTimes) {
    Result<DocumentSnapshot> doc = decodeDocument(parse(
        R"({"name":"projects/p/databases/(default)/documents/users/alice/user_audit_logs/l1",
            "fields":{"date":{"stringValue":"2024-05-01"}},
            "createTime":"2024-05-01T00:00:00.000001Z","updateTime":"2024-05-02T00:00:00Z"})"));
    ASSERT_TRUE(doc);
    // The path is what follows "/documents/" in the full name, subcollections included.
    EXPECT_EQ(doc->reference.path(), q("users/alice/user_audit_logs/l1"));
    EXPECT_EQ(doc->data, (ValueMap{{q("date"), "2024-05-01"}}));
    EXPECT_EQ(doc->createTime, Timestamp::fromMicroseconds(1'714'521'600'000'001));
    EXPECT_EQ(doc->updateTime, Timestamp::fromMicroseconds(1'714'608'000'000'000));

    // An empty document has no "fields"; a document without times is malformed.
    Result<DocumentSnapshot> empty =
        decodeDocument(parse(R"({"name":"projects/p/databases/(default)/documents/users/bob",
                  "createTime":"2024-05-01T00:00:00Z","updateTime":"2024-05-01T00:00:00Z"})"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->data.isEmpty());
    EXPECT_FALSE(
        decodeDocument(parse(R"({"name":"projects/p/databases/(default)/documents/users/bob"})")));
}

// A dot separates segments, so a dot within a name needs backticks, or "a.b" would read as two
// segments. Bare segments are ASCII letters, digits and underscores with no leading digit. Inside
// the quotes a backtick or backslash gets a backslash before it; the expected strings double each
// one again for C++. An empty segment is written as two backticks, since otherwise nothing would
// mark it.
TEST(FieldPaths, SegmentsOutsideTheBareSetAreQuoted) {
    const std::vector<std::pair<QStringList, const char*>> rows{
        {{q("a"), q("b_2")}, "a.b_2"},
        {{q("_x")}, "_x"},
        {{q("2nd")}, "`2nd`"},
        {{q("a.b")}, "`a.b`"},
        {{q("with space"), q("ok")}, "`with space`.ok"},
        {{q("back`tick")}, "`back\\`tick`"},
        {{q("back\\slash")}, "`back\\\\slash`"},
        {{q("")}, "``"},
        {{q("Grüße")}, "`Grüße`"},
    };
    for (const auto& [segments, expected] : rows)
        EXPECT_EQ(encodeFieldPath(segments), q(expected)) << expected;
}

} // namespace
} // namespace tc::hosted::rest
