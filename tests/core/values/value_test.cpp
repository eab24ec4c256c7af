/*
 * Pins down what the value types promise: strict kinds, deep equality, independent copies, typed
 * access that throws, and the text forms of paths, coordinates, colours and timestamps. Each test
 * builds its own values and shares no state with the others, so they can run in any order. The
 * path and colour tests run one body over a table of rows, and the PrintTo beside each row type
 * gives gtest readable text for it. Hashes are checked next to equality where both exist, because
 * QHash needs equal keys to hash equally.
 */
#include "core/values/error.h"
#include "core/values/value.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tc {
namespace {

TEST(Value, KeepsKindAndComparesStrictly) {
    EXPECT_EQ(Value(3).type(), Value::Type::Integer);
    EXPECT_EQ(Value(3.0).type(), Value::Type::Double);
    // The kind is part of equality, so the same number held as an integer and as a double differs.
    EXPECT_NE(Value(3), Value(3.0));
    EXPECT_EQ(Value("a").type(), Value::Type::String);
    EXPECT_EQ(Value(true).type(), Value::Type::Boolean);
    EXPECT_TRUE(Value().isNull());
    EXPECT_TRUE(Value(nullptr).isNull());
}

TEST(Value, NestedValuesCompareDeeplyAndMapsIgnoreOrder) {
    const ValueMap a{{QStringLiteral("x"), 1},
                     {QStringLiteral("y"), ValueList{Value("a"), Value(2.5)}}};
    // The same two entries as `a`, in the opposite order. As the maps compare equal, their hash
    // must not depend on order either.
    const ValueMap b{{QStringLiteral("y"), ValueList{Value("a"), Value(2.5)}},
                     {QStringLiteral("x"), 1}};
    EXPECT_EQ(Value(a), Value(b));
    EXPECT_EQ(qHash(Value(a)), qHash(Value(b)));
    // "x" is already in the map, so the insert replaces 1 with 2. Both maps keep two entries and
    // the same keys, and only comparing the values tells them apart.
    ValueMap c = a;
    c.insert(QStringLiteral("x"), 2);
    EXPECT_NE(Value(a), Value(c));
}

TEST(Value, CopiesAreIndependent) {
    Value original(ValueList{Value(1)});
    Value copy = original;
    // If the copy still shared its list with the original at this point, the original would grow
    // to two elements as well.
    copy.mutableList().push_back(Value(2));
    EXPECT_EQ(original.toList().size(), 1u);
    EXPECT_EQ(copy.toList().size(), 2u);
}

TEST(Value, TypedAccessNamesBothKindsOnMismatch) {
    try {
        (void)Value(5).toString();
        // Reached only when toString() does not throw; without it a missing exception would let
        // the test pass.
        FAIL() << "expected a ConversionError";
    } catch (const ConversionError& e) {
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.contains(QStringLiteral("string")));
        EXPECT_TRUE(message.contains(QStringLiteral("integer")));
    }
    // Reading an integer as a double is allowed, even though the two kinds never compare equal.
    EXPECT_DOUBLE_EQ(Value(3).toDouble(), 3.0);
}

TEST(Value, SpecialValuesAreDistinctKinds) {
    EXPECT_EQ(Value::serverTimestamp().type(), Value::Type::ServerTimestamp);
    const Value u = Value::arrayUnion({Value("a")});
    EXPECT_EQ(u.type(), Value::Type::ArrayUnion);
    // A union of [a] is an instruction and not the list [a], so equal elements do not make them
    // equal.
    EXPECT_NE(u, Value(ValueList{Value("a")}));
    EXPECT_EQ(u.arrayUnionElements().size(), 1u);
}

TEST(Value, DebugStringReadsLikeTheData) {
    const ValueMap m{{QStringLiteral("user_ref"), DocumentReference(QStringLiteral("users/U1"))},
                     {QStringLiteral("order"), -10.0},
                     {QStringLiteral("tags"), ValueList{Value("a"), Value(1)}}};
    // Entries appear in insertion order and strings carry no quotes. The double keeps its ".0",
    // which tells -10.0 from an integer such as the 1 in the list.
    EXPECT_EQ(
        m.debugString(),
        QStringLiteral("{user_ref: DocumentReference(users/U1), order: -10.0, tags: [a, 1]}"));
}

struct PathCase {
    const char* path;
    bool valid;
    // gtest finds this by argument-dependent lookup; otherwise it would print the struct's raw
    // bytes. The quotes keep the empty path visible.
    friend void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }
};

class DocumentPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(DocumentPath, IsAcceptedOnlyWhenItNamesADocument) {
    const auto& c = GetParam();
    QString error;
    const auto ref = DocumentReference::tryParse(QString::fromUtf8(c.path), &error);
    EXPECT_EQ(ref.has_value(), c.valid) << c.path;
    // tryParse and the constructor must agree on each path: what one refuses with a message, the
    // other refuses by throwing.
    if (c.valid) {
        EXPECT_NO_THROW(DocumentReference(QString::fromUtf8(c.path)));
    } else {
        EXPECT_FALSE(error.isEmpty());
        EXPECT_THROW(DocumentReference(QString::fromUtf8(c.path)), InvalidPathError);
    }
}

// A document path has an even number of segments: "users/U1" has two, "tracks/T1/markers" has
// three and names a collection. Empty segments are refused, and so are "." and "..". The last row
// has four segments, so its count alone would not rule it out.
INSTANTIATE_TEST_SUITE_P(Paths,
                         DocumentPath,
                         ::testing::Values(PathCase{"users/U1", true},
                                           PathCase{"tracks/T1/markers/M1", true},
                                           PathCase{"", false},
                                           PathCase{"users", false},
                                           PathCase{"tracks/T1/markers", false},
                                           PathCase{"users//U1", false},
                                           PathCase{"/users/U1", false},
                                           PathCase{"users/U1/", false},
                                           PathCase{"users/.", false},
                                           PathCase{"users/..", false},
                                           PathCase{"../users/U1/x", false}));

TEST(DocumentReference, IdParentAndEqualityFollowThePath) {
    const DocumentReference marker(QStringLiteral("tracks/T1/markers/M1"));
    EXPECT_EQ(marker.id(), QStringLiteral("M1"));
    EXPECT_EQ(marker.parent().path(), QStringLiteral("tracks/T1/markers"));
    // A collection's parent is optional: tracks/T1/markers leads to tracks/T1, while the top-level
    // collection of sets/S1 has none.
    EXPECT_EQ(marker.parent().parent()->path(), QStringLiteral("tracks/T1"));
    EXPECT_FALSE(DocumentReference(QStringLiteral("sets/S1")).parent().parent().has_value());
    EXPECT_EQ(marker, DocumentReference(QStringLiteral("tracks/T1/markers/M1")));
    EXPECT_NE(marker, DocumentReference(QStringLiteral("tracks/T2/markers/M1")));
    EXPECT_EQ(qHash(marker), qHash(DocumentReference(QStringLiteral("tracks/T1/markers/M1"))));
}

TEST(LatLng, TextEqualityAndHash) {
    EXPECT_EQ(LatLng(1.5, -2).toString(), QStringLiteral("LatLng(lat: 1.5, lng: -2)"));
    EXPECT_EQ(LatLng(1, 2), LatLng(1.0, 2.0));
    EXPECT_NE(LatLng(1, 2), LatLng(2, 1));
    // `::qHash` names Qt's overload for double whatever overloads namespace tc declares. A sum
    // ignores order, so (1, 2) and (2, 1) share a hash although they are unequal.
    EXPECT_EQ(qHash(LatLng(1, 2)), ::qHash(1.0) + ::qHash(2.0));
}

struct CssCase {
    std::uint32_t argb;
    const char* css;
    friend void PrintTo(const CssCase& c, std::ostream* os) { *os << c.css; }
};

class ColorCss : public ::testing::TestWithParam<CssCase> {};

TEST_P(ColorCss, WritesTheShortestFormAndReadsItBack) {
    const auto& c = GetParam();
    EXPECT_EQ(Color(c.argb).toCssString(), QString::fromUtf8(c.css));
    EXPECT_EQ(Color::fromCssString(QString::fromUtf8(c.css)), Color(c.argb));
}

// The number holds alpha in its top byte, while CSS puts it last: 0x80FF0000 becomes #ff000080.
// Alpha is dropped when it is FF, and the digits shrink to one per channel only if each channel
// repeats its digit, as 11 22 33 does in #123.
INSTANTIATE_TEST_SUITE_P(Colors,
                         ColorCss,
                         ::testing::Values(CssCase{0xFF6D5FED, "#6d5fed"},
                                           CssCase{0xFF112233, "#123"},
                                           CssCase{0x80FF0000, "#ff000080"},
                                           CssCase{0x00000000, "#0000"},
                                           CssCase{0xFFFFFFFF, "#fff"}));

TEST(Color, ParsesOtherCssFormsAndRejectsGarbage) {
    EXPECT_EQ(Color::fromCssString(QStringLiteral(" #6D5FED ")), Color(0xFF6D5FED));
    EXPECT_EQ(Color::fromCssString(QStringLiteral("rgb(255, 0, 0)")), Color(0xFFFF0000));
    // Zero alpha does not wipe the colour: the blue FF stays in the low byte.
    EXPECT_EQ(Color::fromCssString(QStringLiteral("rgba(0,0,255,0)")), Color(0x000000FF));
    EXPECT_FALSE(Color::fromCssString(QStringLiteral("#12")).has_value());
    EXPECT_FALSE(Color::fromCssString(QStringLiteral("#ggg")).has_value());
    EXPECT_FALSE(Color::fromCssString(QStringLiteral("red")).has_value());
    // A channel above 255 is refused, not clamped.
    EXPECT_FALSE(Color::fromCssString(QStringLiteral("rgb(300,0,0)")).has_value());
}

TEST(Timestamp, KeepsMicrosecondsInItsIsoForm) {
    const auto t = Timestamp::fromMicroseconds(1721901600000001);
    EXPECT_EQ(t.toIsoString(), QStringLiteral("2024-07-25T10:00:00.000001Z"));
    // One microsecond before the epoch is -0.001 ms. The expected -1 means rounding down; rounding
    // towards zero would give 0.
    EXPECT_EQ(Timestamp::fromMicroseconds(-1).milliseconds(), -1);
}

} // namespace
} // namespace tc
