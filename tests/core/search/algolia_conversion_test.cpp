/*
 * Checks how search hits turn into typed records. The table-driven part feeds single values
 * through convertAlgoliaParam and compares the result and the log, while the later tests hand
 * whole hits to fromAlgolia and read the outcome both through the record's getters and through its
 * raw data map. The two views matter because a missing or unconvertible attribute stays in the map
 * as a null value, whereas the getter gives an empty optional, an empty list or a default. The
 * last test covers the collaborator structs, which have a conversion of their own.
 */
#include "core/search/algolia_param.h"
#include "core/search/algolia_records.h"
#include "qt_printers.h"
#include "support/log_capture.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>

namespace tc {
namespace {

using test::LogCapture;

// One row of the conversion table. The name becomes the suffix of the generated test name, so it
// has to be unique and made of letters and digits. An expected value of Value() means none.
struct ParamCase {
    const char* name;
    Value input;
    ParamType type;
    Value expected;
    // Tells the two kinds of refusal apart: a failed conversion to Int or Double is logged, while
    // a failed DateTime or DocumentReference gives none silently. None as input is not a failure
    // and logs nothing.
    bool logsError;
};

class ConvertAlgoliaParamTest : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ConvertAlgoliaParamTest, ConvertsOrGivesNone) {
    const ParamCase& c = GetParam();
    // Has to exist before the conversion runs, so that the lines written by it are captured.
    LogCapture log;
    const Value result = convertAlgoliaParam(c.input, c.type);
    EXPECT_EQ(result, c.expected) << result.debugString().toStdString();
    if (c.logsError) {
        // Stops the test on a count other than one, because front() on an empty list is undefined.
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(
            log.lines().front().startsWith(QStringLiteral("Error deserializing parameter: ")))
            << log.lines().front().toStdString();
    } else {
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
    }
}

// Taken as milliseconds, this needs a factor of 1000 to become microseconds, which no longer fits
// in 64 bits. The OutOfRangeTime row expects none for it instead of a wrapped time.
const qint64 int64Max = std::numeric_limits<qint64>::max();

// The rows are grouped by target type. Int rounds reals to the nearest integer with halves going
// away from zero, so 2.5 gives 3 and -2.5 gives -3, and it refuses NaN and reals too large for it.
// DateTime takes integer milliseconds and stores microseconds: -86'400'000 becomes
// -86'400'000'000, one day before the epoch. A reference needs a path to a document, so "users"
// with its single segment and "users//u1" with an empty one both give none.
INSTANTIATE_TEST_SUITE_P(
    Values,
    ConvertAlgoliaParamTest,
    ::testing::Values(
        ParamCase{"NoneStaysNone", Value(), ParamType::Int, Value(), false},
        ParamCase{"IntegerKept", Value(7), ParamType::Int, Value(7), false},
        ParamCase{"RealRoundedUp", Value(182.6), ParamType::Int, Value(183), false},
        ParamCase{"RealRoundedDown", Value(182.4), ParamType::Int, Value(182), false},
        ParamCase{"HalfAwayFromZero", Value(2.5), ParamType::Int, Value(3), false},
        ParamCase{"NegativeHalfAwayFromZero", Value(-2.5), ParamType::Int, Value(-3), false},
        ParamCase{"TextIsNoInt", Value(QStringLiteral("12")), ParamType::Int, Value(), true},
        ParamCase{"BooleanIsNoInt", Value(true), ParamType::Int, Value(), true},
        ParamCase{"HugeRealIsNoInt", Value(1e300), ParamType::Int, Value(), true},
        ParamCase{"NanIsNoInt",
                  Value(std::numeric_limits<double>::quiet_NaN()),
                  ParamType::Int,
                  Value(),
                  true},
        ParamCase{"IntegerWidened", Value(3), ParamType::Double, Value(3.0), false},
        ParamCase{"RealKept", Value(2.25), ParamType::Double, Value(2.25), false},
        ParamCase{"TextIsNoDouble", Value(QStringLiteral("x")), ParamType::Double, Value(), true},
        ParamCase{"EpochMilliseconds",
                  Value(0),
                  ParamType::DateTime,
                  Value(Timestamp::fromMicroseconds(0)),
                  false},
        ParamCase{"Milliseconds",
                  Value(qint64{1'700'000'000'123}),
                  ParamType::DateTime,
                  Value(Timestamp::fromMicroseconds(1'700'000'000'123'000)),
                  false},
        ParamCase{"BeforeTheEpoch",
                  Value(qint64{-86'400'000}),
                  ParamType::DateTime,
                  Value(Timestamp::fromMicroseconds(-86'400'000'000)),
                  false},
        ParamCase{"RealIsNoTime", Value(1.5), ParamType::DateTime, Value(), false},
        ParamCase{"TextIsNoTime",
                  Value(QStringLiteral("2024-01-01")),
                  ParamType::DateTime,
                  Value(),
                  false},
        ParamCase{"OutOfRangeTime", Value(int64Max), ParamType::DateTime, Value(), false},
        ParamCase{"Path",
                  Value(QStringLiteral("users/u1")),
                  ParamType::DocumentReference,
                  Value(DocumentReference(QStringLiteral("users/u1"))),
                  false},
        ParamCase{"NumberIsNoReference", Value(42), ParamType::DocumentReference, Value(), false},
        ParamCase{"CollectionPathIsNoReference",
                  Value(QStringLiteral("users")),
                  ParamType::DocumentReference,
                  Value(),
                  false},
        ParamCase{"EmptySegmentIsNoReference",
                  Value(QStringLiteral("users//u1")),
                  ParamType::DocumentReference,
                  Value(),
                  false}),
    [](const auto& param) { return std::string(param.param.name); });

SearchHit hit(const QString& objectID, ValueMap attributes) {
    return SearchHit{objectID, std::move(attributes)};
}

// The numeric attributes are deliberately sent in the other numeric form from the one their field
// holds: integers for the double fields and a real for the integer field. That way the test fails
// if a value is passed through without conversion.
TEST(FromAlgoliaTest, TrackHitConvertsEachAttributeByTheTable) {
    LogCapture log;
    const TracksRecord track = fromAlgolia<TracksRecord>(
        hit(QStringLiteral("t1"),
            {
                {QStringLiteral("track_name"), QStringLiteral("Intro")},
                {QStringLiteral("created_at"), 0},
                {QStringLiteral("order"), 3},
                {QStringLiteral("timeline_duration_in_seconds"), 182.6},
                {QStringLiteral("timeline_duration_in_seconds_as_double"), 182},
                {QStringLiteral("owner_ref"), QStringLiteral("users/u1")},
                {QStringLiteral("playlist_ref"), QStringLiteral("playlists/p1")},
                {QStringLiteral("read_allowed"), ValueList{QStringLiteral("u1")}},
                {QStringLiteral("is_deleted"), false},
                {QStringLiteral("unknown_key"), 5},
                {QStringLiteral("_highlightResult"),
                 ValueMap{{QStringLiteral("track_name"), ValueMap{}}}},
            }));
    EXPECT_EQ(track.reference().path(), QStringLiteral("tracks/t1"));
    EXPECT_EQ(track.trackName(), QStringLiteral("Intro"));
    ASSERT_TRUE(track.createdAt().has_value());
    // Zero milliseconds must come back as the epoch itself. The next check is needed as well,
    // since comparing two QDateTime values compares the instant and would not notice a different
    // time spec.
    EXPECT_EQ(track.createdAt()->toLocalDateTime(), QDateTime::fromMSecsSinceEpoch(0));
    EXPECT_EQ(track.createdAt()->toLocalDateTime().timeSpec(), Qt::LocalTime);
    // The map already holds the converted double, so conversion happens before the record is built
    // and not in the getter.
    EXPECT_EQ(track.data().value(QStringLiteral("order")), Value(3.0));
    EXPECT_EQ(track.order(), 3.0);
    // 182.6 is rounded up to 183, not cut to 182. The sibling field below receives the integer 182
    // and gives 182.0.
    EXPECT_EQ(track.timelineDurationInSeconds(), 183);
    EXPECT_EQ(track.timelineDurationInSecondsAsDouble(), 182.0);
    EXPECT_EQ(track.ownerRef(), DocumentReference(QStringLiteral("users/u1")));
    EXPECT_EQ(track.playlistRef(), DocumentReference(QStringLiteral("playlists/p1")));
    EXPECT_EQ(track.readAllowed(), std::vector<QString>{QStringLiteral("u1")});
    // Keys outside the record's table are dropped without a log line, and so is the service's own
    // highlight block.
    EXPECT_FALSE(track.data().contains(QStringLiteral("unknown_key")));
    EXPECT_FALSE(track.data().contains(QStringLiteral("_highlightResult")));
    // Every key of the table, in its order; missing attributes are none.
    EXPECT_EQ(track.data().keys(),
              (QStringList{QStringLiteral("playlist_ref"),
                           QStringLiteral("order"),
                           QStringLiteral("created_at"),
                           QStringLiteral("updated_at"),
                           QStringLiteral("deleted_at"),
                           QStringLiteral("timeline_duration_in_seconds"),
                           QStringLiteral("owner_ref"),
                           QStringLiteral("track_name"),
                           QStringLiteral("track_file_url"),
                           QStringLiteral("is_deleted"),
                           QStringLiteral("read_allowed"),
                           QStringLiteral("timeline_duration_in_seconds_as_double"),
                           QStringLiteral("write_allowed"),
                           QStringLiteral("created_by"),
                           QStringLiteral("updated_by"),
                           QStringLiteral("deleted_by"),
                           QStringLiteral("source_file_path")}));
    // An attribute the hit lacks is present in the map with a null value. The getters turn that
    // into an empty optional or an empty list, so callers need no check of their own.
    EXPECT_TRUE(track.data().value(QStringLiteral("updated_at")).isNull());
    EXPECT_FALSE(track.updatedAt().has_value());
    EXPECT_TRUE(track.writeAllowed().empty());
    EXPECT_TRUE(log.lines().isEmpty());
}

// Four attributes of the wrong type at once: a number as reference, text as number, a real as time
// and plain text where a list belongs. None of them stops the record from being built, and the
// other attributes are not affected.
TEST(FromAlgoliaTest, UnconvertibleAttributesGiveNoneAndTheRecordsDefault) {
    LogCapture log;
    const TracksRecord track =
        fromAlgolia<TracksRecord>(hit(QStringLiteral("t2"),
                                      {
                                          {QStringLiteral("owner_ref"), 42},
                                          {QStringLiteral("order"), QStringLiteral("first")},
                                          {QStringLiteral("created_at"), 1.5},
                                          {QStringLiteral("read_allowed"), QStringLiteral("u1")},
                                      }));
    EXPECT_FALSE(track.ownerRef().has_value());
    // A number without a usable value reads as 0.0, unlike references and times, which read as an
    // empty optional. From the getter alone, a failed order looks the same as a real zero.
    EXPECT_EQ(track.order(), 0.0);
    EXPECT_FALSE(track.createdAt().has_value());
    EXPECT_TRUE(track.readAllowed().empty());
    ASSERT_EQ(log.lines().size(), 1); // only the number says why
    EXPECT_TRUE(log.lines().front().startsWith(QStringLiteral("Error deserializing parameter: ")));
}

// The role is sent along to show that it is dropped. The check on the raw map matters as much as
// the one on the getter: the nested path text must be replaced by a DocumentReference there too,
// with no other key left beside it.
TEST(FromAlgoliaTest, SetCollaboratorsKeepOnlyTheUserReference) {
    const SetsRecord set = fromAlgolia<SetsRecord>(
        hit(QStringLiteral("s1"),
            {
                {QStringLiteral("set_name"), QStringLiteral("Tour")},
                {QStringLiteral("collaborators"),
                 ValueList{ValueMap{{QStringLiteral("user_ref"), QStringLiteral("users/u2")},
                                    {QStringLiteral("role"), QStringLiteral("editor")}}}},
            }));
    ASSERT_EQ(set.collaborators().size(), 1U);
    EXPECT_EQ(set.collaborators()[0].userRef(), DocumentReference(QStringLiteral("users/u2")));
    EXPECT_EQ(set.data().value(QStringLiteral("collaborators")),
              Value(ValueList{ValueMap{
                  {QStringLiteral("user_ref"), DocumentReference(QStringLiteral("users/u2"))}}}));
}

// Covers text instead of a list, a list with one element that is not a map, and none.
TEST(FromAlgoliaTest, CollaboratorsThatAreNotAListOfMapsGiveNone) {
    for (const Value& attribute : {Value(QStringLiteral("users/u2")),
                                   Value(ValueList{ValueMap{}, QStringLiteral("users/u3")}),
                                   Value()}) {
        // In the second case the first element is a valid, empty map, yet the whole attribute
        // becomes none. A list is converted completely or not at all; bad elements are not skipped
        // one by one.
        const PlaylistsRecord playlist = fromAlgolia<PlaylistsRecord>(
            hit(QStringLiteral("p1"), {{QStringLiteral("collaborators"), attribute}}));
        EXPECT_TRUE(playlist.data().value(QStringLiteral("collaborators")).isNull())
            << attribute.debugString().toStdString();
        EXPECT_TRUE(playlist.collaborators().empty());
    }
}

// The collection comes from the record type and the id from the hit, so the same id "p9" names two
// different documents.
TEST(FromAlgoliaTest, ObjectIdNamesTheDocumentInTheIndexCollection) {
    EXPECT_EQ(fromAlgolia<PlaylistsRecord>(hit(QStringLiteral("p9"), {})).reference().path(),
              QStringLiteral("playlists/p9"));
    EXPECT_EQ(fromAlgolia<SetsRecord>(hit(QStringLiteral("p9"), {})).reference().path(),
              QStringLiteral("sets/p9"));
    // An id with a slash would give "tracks/a/b", whose three segments do not name a document, and
    // an empty id leaves the last segment empty. Both throw instead of giving none, because a
    // record cannot exist without its reference.
    EXPECT_THROW(fromAlgolia<TracksRecord>(hit(QStringLiteral("a/b"), {})), InvalidPathError);
    EXPECT_THROW(fromAlgolia<TracksRecord>(hit(QString(), {})), InvalidPathError);
}

// set_name is handed on unconverted, so the number 42 reaches the record, which throws. Compare
// order above, where a wrong type is caught earlier and becomes none. Callers of fromAlgolia must
// therefore be ready for ConversionError as well as InvalidPathError.
TEST(FromAlgoliaTest, RawAttributesOfAnotherTypeAreRefusedByTheRecord) {
    EXPECT_THROW(
        fromAlgolia<SetsRecord>(hit(QStringLiteral("s1"), {{QStringLiteral("set_name"), 42}})),
        ConversionError);
}

// The structs follow the same rules as the records: a path text becomes a reference and other keys
// are ignored.
TEST(FromAlgoliaDataTest, ReadsOnlyTheUserReferencePath) {
    const auto collaborator = PlaylistCollaboratorStruct::fromAlgoliaData(
        {{QStringLiteral("user_ref"), QStringLiteral("users/u1")}, {QStringLiteral("x"), 1}});
    EXPECT_EQ(collaborator.userRef(), DocumentReference(QStringLiteral("users/u1")));
    // A number does not throw here; the field simply counts as not set.
    EXPECT_FALSE(
        SetCollaboratorStruct::fromAlgoliaData({{QStringLiteral("user_ref"), 42}}).hasUserRef());
}

} // namespace
} // namespace tc
