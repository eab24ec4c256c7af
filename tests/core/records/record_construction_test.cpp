/*
 * Checks how a document, given as a reference and a map of values, becomes a typed record: what
 * missing fields read as, which values are converted, and which make construction throw
 * ConversionError. Most tests build a record from a literal map and look at it through its
 * getters. Documents that must be rejected sit in a table of closures, so that the throw happens
 * inside the assertion rather than while the table is built. The remaining tests cover the factory
 * functions, dotted keys, the text form, and the paths of collections and new documents.
 */
#include "core/records/markers_record.h"
#include "core/records/playlists_record.h"
#include "core/records/sets_record.h"
#include "core/records/tracks_record.h"
#include "core/records/user_audit_logs_record.h"
#include "core/records/users_record.h"

#include <gtest/gtest.h>

#include <functional>

namespace tc {
namespace {

DocumentReference ref(const char* path) {
    return DocumentReference(QString::fromUtf8(path));
}

// A fixed instant, so that stored and expected times are equal on every run.
const Timestamp kTime = Timestamp::fromMicroseconds(1'721'900'000'000'000);

// An empty document must still build. Text, numbers, flags and lists fall back to a plain default,
// whereas times and references come back as empty optionals. The order getter alone therefore
// cannot tell a missing value from a stored 0, but createdAt can show that no time was stored.
TEST(RecordConstruction, MissingFieldsReadAsDefaultsOrNone) {
    const TracksRecord track(ref("tracks/T1"), ValueMap{});
    EXPECT_EQ(track.trackName(), QString());
    EXPECT_EQ(track.order(), 0.0);
    EXPECT_EQ(track.timelineDurationInSeconds(), 0);
    EXPECT_FALSE(track.isDeleted());
    EXPECT_TRUE(track.readAllowed().empty());
    EXPECT_FALSE(track.createdAt().has_value());
    EXPECT_FALSE(track.playlistRef().has_value());

    const UsersRecord user(ref("users/U1"), ValueMap{});
    // An enum has no default either: a missing sorting type is none, not the first enumerator.
    EXPECT_FALSE(user.currentTrackSortingType().has_value());
    EXPECT_EQ(user.email(), QString());
}

TEST(RecordConstruction, ReadsEveryTrackField) {
    // Mixes references, numbers, a time, text, a flag and a list of strings. The whole seconds
    // (42) and the exact seconds (42.3) are separate keys, and each getter must return its own
    // value rather than derive it from the other.
    const ValueMap data{
        {QStringLiteral("playlist_ref"), ref("playlists/P1")},
        {QStringLiteral("order"), 2.5},
        {QStringLiteral("created_at"), kTime},
        {QStringLiteral("timeline_duration_in_seconds"), 42},
        {QStringLiteral("track_name"), "Intro"},
        {QStringLiteral("is_deleted"), false},
        {QStringLiteral("read_allowed"), ValueList{Value("U1"), Value("U2")}},
        {QStringLiteral("timeline_duration_in_seconds_as_double"), 42.3},
        {QStringLiteral("deleted_by"), ref("users/U2")},
        {QStringLiteral("source_file_path"), "/music/intro.mp3"},
    };
    const TracksRecord track(ref("tracks/T1"), data);
    // Comparing an optional with a plain value is true only if it holds that value, so no separate
    // has_value check is needed.
    EXPECT_EQ(track.playlistRef(), ref("playlists/P1"));
    EXPECT_EQ(track.order(), 2.5);
    EXPECT_EQ(track.createdAt(), kTime);
    EXPECT_EQ(track.timelineDurationInSeconds(), 42);
    EXPECT_EQ(track.trackName(), QStringLiteral("Intro"));
    EXPECT_EQ(track.readAllowed(),
              (std::vector<QString>{QStringLiteral("U1"), QStringLiteral("U2")}));
    EXPECT_EQ(track.timelineDurationInSecondsAsDouble(), 42.3);
    EXPECT_EQ(track.deletedBy(), ref("users/U2"));
    EXPECT_EQ(track.sourceFilePath(), QStringLiteral("/music/intro.mp3"));
    // The record must also hand back the whole map, with nothing dropped or converted. That holds
    // for these undotted keys; dotted ones are regrouped, as a later test shows.
    EXPECT_EQ(track.data(), data);
}

TEST(RecordConstruction, NumbersAreReadThroughTheirDeclaredType) {
    // The getter's type decides, not the stored one: the integer 3 reads as 3.0 and the double
    // 12.0 as 12. The second works because 12.0 has no fraction; 12.5 in the same field is
    // rejected in the table below.
    const TracksRecord track(
        ref("tracks/T1"),
        {{QStringLiteral("order"), 3}, {QStringLiteral("timeline_duration_in_seconds"), 12.0}});
    EXPECT_EQ(track.order(), 3.0);
    EXPECT_EQ(track.timelineDurationInSeconds(), 12);

    // The same crossing in one record: the whole-second field holds a double and the exact field
    // an integer.
    const MarkersRecord marker(ref("tracks/T1/markers/M1"),
                               {{QStringLiteral("timeline_location_in_seconds"), 7.0},
                                {QStringLiteral("timeline_location_in_seconds_as_double"), 7}});
    EXPECT_EQ(marker.timelineLocationInSeconds(), 7);
    EXPECT_EQ(marker.timelineLocationInSecondsAsDouble(), 7.0);
}

TEST(RecordConstruction, CollaboratorsSkipElementsThatAreNotMaps) {
    // The list starts with a string, so the elements are not required to be maps. The string is
    // passed over and the one map becomes the one collaborator.
    const SetsRecord set(
        ref("sets/S1"),
        {{QStringLiteral("collaborators"),
          ValueList{Value("users/U9"),
                    Value(ValueMap{{QStringLiteral("user_ref"), ref("users/U1")}})}}});
    // ASSERT rather than EXPECT, because calling front() on an empty list in the next check would
    // be undefined.
    ASSERT_EQ(set.collaborators().size(), 1u);
    EXPECT_EQ(set.collaborators().front().userRef(), ref("users/U1"));

    // Same rule on another record type, this time with a number as the leading element.
    const PlaylistsRecord playlist(
        ref("playlists/P1"),
        {{QStringLiteral("collaborators"),
          ValueList{Value(5), Value(ValueMap{{QStringLiteral("user_ref"), ref("users/U1")}})}}});
    ASSERT_EQ(playlist.collaborators().size(), 1u);

    // Only the first element decides how a list is converted: after a map,
    // every element must be a map.
    EXPECT_THROW(PlaylistsRecord(
                     ref("playlists/P1"),
                     {{QStringLiteral("collaborators"), ValueList{Value(ValueMap{}), Value(5)}}}),
                 ConversionError);
}

TEST(RecordConstruction, EnumNamesMatchExactly) {
    // Builds a whole user for each name, so the lookup is tested through construction and not on
    // its own.
    const auto sorting = [](const char* name) {
        return UsersRecord(ref("users/U1"), {{QStringLiteral("current_track_sorting_type"), name}})
            .currentTrackSortingType();
    };
    EXPECT_EQ(sorting("CUSTOM"), TrackSortingType::CUSTOM);
    // An unknown name gives none and does not throw, so a document with an unfamiliar sorting type
    // stays readable. A value that is not text is different: the number 2 in this field makes
    // construction fail.
    EXPECT_EQ(sorting("SIZE"), std::nullopt);
    EXPECT_EQ(sorting("custom"), std::nullopt);
}

TEST(RecordConstruction, AuditLogChangesAreReadAsStructures) {
    // One change entry as stored: the collection is plain text that must come back as an
    // enumerator, and the new value is a map of its own, nested one level deeper. There is no
    // value from before the change, which the last check relies on.
    const ValueMap entry{
        {QStringLiteral("collection_name"), "sets"},
        {QStringLiteral("field_name"), "set_name"},
        {QStringLiteral("field_type"), "lk_string"},
        {QStringLiteral("timestamp"), kTime},
        {QStringLiteral("field_value_after"), ValueMap{{QStringLiteral("lk_string"), "Live"}}},
    };
    // The entry is wrapped in a Value and put in a list, so reading it goes through list, map and
    // inner map in turn.
    const UserAuditLogsRecord log(ref("users/U1/user_audit_logs/L1"),
                                  {{QStringLiteral("date"), "2024-07-25"},
                                   {QStringLiteral("audit_log_changes"), ValueList{Value(entry)}}});
    EXPECT_EQ(log.date(), QStringLiteral("2024-07-25"));
    ASSERT_EQ(log.auditLogChanges().size(), 1u);
    const AuditLogChangeStruct& change = log.auditLogChanges().front();
    EXPECT_EQ(change.collectionName(), CollectionName::sets);
    EXPECT_EQ(change.fieldValueAfter().lkString(), QStringLiteral("Live"));
    // An absent inner map must be reported as absent, not as a structure with empty fields.
    EXPECT_FALSE(change.hasFieldValueBefore());
}

// Documents that cannot become a record: construction throws ConversionError
// (query results leave them out; single reads fail).
struct UnbuildableCase {
    // Becomes the last part of the test's name, so it must be unique in the table and free of
    // spaces and punctuation.
    const char* name;
    // Delays the construction until the test body runs; a record built directly in the table would
    // throw outside any assertion.
    std::function<void()> build;
};

class UnbuildableDocument : public ::testing::TestWithParam<UnbuildableCase> {};

TEST_P(UnbuildableDocument, ThrowsConversionError) {
    // Fails if nothing is thrown, and also if an exception of an unrelated type is.
    EXPECT_THROW(GetParam().build(), ConversionError);
}

// Captures by copy, since the arguments are gone by the time the closure runs. For the path only
// the pointer is copied, so pass a string literal. The record itself is discarded; only the
// attempt to build it counts.
template <typename R> std::function<void()> building(const char* path, ValueMap data) {
    return [path, data] { R(ref(path), data); };
}

// Text is not parsed into another type: "1" is no order, "false" no flag, and a path string no
// reference. A list can fail late: in NullInAccessList "U1" is fine and the null after it is not,
// and TimestampListWithAString breaks on its second element too. A wrong type inside a nested map,
// such as a numeric field_name in a change entry, rejects the whole outer record. The server
// timestamp is a marker to be filled in on writing, so it cannot be read as a time.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    UnbuildableDocument,
    ::testing::Values(
        UnbuildableCase{"FractionalWholeSeconds",
                        building<TracksRecord>(
                            "tracks/T1", {{QStringLiteral("timeline_duration_in_seconds"), 12.5}})},
        UnbuildableCase{"NumberAsName",
                        building<SetsRecord>("sets/S1", {{QStringLiteral("set_name"), 5}})},
        UnbuildableCase{
            "StringAsOrder",
            building<PlaylistsRecord>("playlists/P1", {{QStringLiteral("order"), "1"}})},
        UnbuildableCase{"PathStringAsReference",
                        building<TracksRecord>("tracks/T1",
                                               {{QStringLiteral("playlist_ref"), "playlists/P1"}})},
        UnbuildableCase{"NumberInAccessList",
                        building<TracksRecord>(
                            "tracks/T1", {{QStringLiteral("read_allowed"), ValueList{Value(1)}}})},
        UnbuildableCase{"NullInAccessList",
                        building<SetsRecord>("sets/S1",
                                             {{QStringLiteral("write_allowed"),
                                               ValueList{Value("U1"), Value()}}})},
        UnbuildableCase{
            "NumberAsSortingType",
            building<UsersRecord>("users/U1", {{QStringLiteral("current_track_sorting_type"), 2}})},
        UnbuildableCase{"StringAsBoolean",
                        building<MarkersRecord>("tracks/T1/markers/M1",
                                                {{QStringLiteral("is_deleted"), "false"}})},
        UnbuildableCase{"TimestampListWithAString",
                        building<UsersRecord>("users/U1",
                                              {{QStringLiteral("extra"),
                                                ValueList{Value(kTime), Value("x")}}})},
        UnbuildableCase{"CollaboratorWithPathString",
                        building<SetsRecord>("sets/S1",
                                             {{QStringLiteral("collaborators"),
                                               ValueList{Value(ValueMap{
                                                   {QStringLiteral("user_ref"), "users/U1"}})}}})},
        UnbuildableCase{"AuditLogChangeWithNumericFieldName",
                        building<UserAuditLogsRecord>(
                            "users/U1/user_audit_logs/L1",
                            {{QStringLiteral("audit_log_changes"),
                              ValueList{Value(ValueMap{{QStringLiteral("field_name"), 3}})}}})},
        UnbuildableCase{
            "ServerTimestampPlaceholder",
            building<SetsRecord>("sets/S1",
                                 {{QStringLiteral("created_at"), Value::serverTimestamp()}})}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(RecordConstruction, FailureNamesTheField) {
    // A hand-written try block, because EXPECT_THROW would not give access to the message.
    try {
        SetsRecord(ref("sets/S1"), {{QStringLiteral("set_name"), 5}});
        // Reached only if construction succeeded. FAIL records the failure and leaves the test.
        FAIL() << "a number in set_name must make the record unbuildable";
    } catch (const ConversionError& e) {
        // The quotes are part of the search, so a longer field name that merely contains set_name
        // would not satisfy it.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("\"set_name\"")))
            << e.what();
    }
}

TEST(RecordConstruction, FromSnapshotAndFromDataAgree) {
    const ValueMap data{{QStringLiteral("set_name"), "Gigs"}, {QStringLiteral("order"), -10.0}};
    const SetsRecord fromSnapshot =
        SetsRecord::fromSnapshot(DocumentSnapshot{ref("sets/S1"), data, kTime, kTime});
    // Takes the data first and the reference second, the reverse of the constructor.
    const SetsRecord fromData = SetsRecord::getDocumentFromData(data, ref("sets/S1"));
    EXPECT_EQ(fromSnapshot.setName(), QStringLiteral("Gigs"));
    EXPECT_EQ(fromData.setName(), QStringLiteral("Gigs"));
    // Data and reference are compared separately because records with the same path count as equal
    // even when their data differ, so comparing the two records would hide a lost field.
    EXPECT_EQ(fromSnapshot.data(), fromData.data());
    EXPECT_EQ(fromSnapshot.reference(), fromData.reference());
}

TEST(RecordConstruction, DottedKeysAreFoldedIntoMaps) {
    // The key "prefs.theme" must become a map "prefs" holding "theme", while the undotted "email"
    // needs no such change.
    const UsersRecord user(
        ref("users/U1"),
        {{QStringLiteral("prefs.theme"), "dark"}, {QStringLiteral("email"), "a@b.c"}});
    EXPECT_EQ(user.data().value(QStringLiteral("prefs")),
              Value(ValueMap{{QStringLiteral("theme"), "dark"}}));
    // The flat key has to disappear, or the same value would be present twice.
    EXPECT_FALSE(user.data().contains(QStringLiteral("prefs.theme")));
}

TEST(RecordText, NamesTypeReferenceAndData) {
    const UsersRecord user(ref("users/U1"), {{QStringLiteral("email"), "a@b.c"}});
    // Strings appear without quotes and the reference as its bare path.
    EXPECT_EQ(user.toString(),
              QStringLiteral("UsersRecord(reference: users/U1, data: {email: a@b.c})"));
    // With no fields the braces are still printed.
    const MarkersRecord marker(ref("tracks/T1/markers/M1"), ValueMap{});
    EXPECT_EQ(marker.toString(),
              QStringLiteral("MarkersRecord(reference: tracks/T1/markers/M1, data: {})"));
}

TEST(RecordCollections, PathsOfCollectionsAndNewDocuments) {
    EXPECT_EQ(UsersRecord::collection().path(), QStringLiteral("users"));
    EXPECT_EQ(SetsRecord::collection().path(), QStringLiteral("sets"));
    EXPECT_EQ(PlaylistsRecord::collection().path(), QStringLiteral("playlists"));
    EXPECT_EQ(TracksRecord::collection().path(), QStringLiteral("tracks"));
    // Markers and audit logs live below a parent document, so the parent's path becomes the start
    // of theirs.
    EXPECT_EQ(MarkersRecord::collection(ref("tracks/T1")).path(),
              QStringLiteral("tracks/T1/markers"));
    EXPECT_EQ(UserAuditLogsRecord::collection(ref("users/U1")).path(),
              QStringLiteral("users/U1/user_audit_logs"));

    // Called without a parent, the same name yields a query over a collection group: it matches
    // collections by their id, under whichever user they lie.
    const Query group = UserAuditLogsRecord::collection();
    EXPECT_TRUE(group.isCollectionGroup());
    EXPECT_EQ(group.collectionId(), QStringLiteral("user_audit_logs"));

    // Gives a reference in the parent's collection with a generated id of 20 characters.
    const DocumentReference marker = MarkersRecord::createDoc(ref("tracks/T1"));
    EXPECT_EQ(marker.parent().path(), QStringLiteral("tracks/T1/markers"));
    EXPECT_EQ(marker.id().size(), 20);
    const DocumentReference log = UserAuditLogsRecord::createDoc(ref("users/U1"));
    EXPECT_EQ(log.parent().path(), QStringLiteral("users/U1/user_audit_logs"));
    // A second call for the same parent must generate a new id; a repeated one would make two new
    // documents share a path.
    EXPECT_NE(UserAuditLogsRecord::createDoc(ref("users/U1")), log);
}

} // namespace
} // namespace tc
