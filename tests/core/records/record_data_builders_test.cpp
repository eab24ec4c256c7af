/*
 * Checks the maps that the builder functions produce for writing: which keys they contain, in what
 * order, and how values are stored. A builder takes a struct of parameters, and those left out
 * leave no trace in the map. A table compares the key order collection by collection, with the
 * maps already built when the rows are made. The final tests follow values through storage, the
 * last one passing built maps to the record classes to show that writing and reading agree.
 */
#include "core/records/markers_record.h"
#include "core/records/playlists_record.h"
#include "core/records/sets_record.h"
#include "core/records/tracks_record.h"
#include "core/records/user_audit_logs_record.h"
#include "core/records/users_record.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

// Serves as the value of owner and author fields, and at the end also as the reference of the user
// record that is read back.
const DocumentReference kUser(QStringLiteral("users/U1"));
const Timestamp kTime = Timestamp::fromMicroseconds(1'721'900'000'000'000);

// Returns the keys in the map's own order, which the tests depend on. It cannot be an alphabetical
// map: "is_deleted" is expected before "deleted_by", and sorting would swap them.
QStringList keys(const ValueMap& map) {
    return map.keys();
}

TEST(RecordDataBuilders, OnlyGivenParametersAreWritten) {
    // Designated initialisers must follow the order in which the struct declares its members, so
    // reordering those members breaks calls like this one at compile time.
    const ValueMap data = createTracksRecordData({.isDeleted = true, .deletedBy = kUser});
    // The exact list of keys is compared, so a parameter that was not given may not show up, not
    // even with a null value. Such an extra key could overwrite a stored field during an update.
    EXPECT_EQ(keys(data),
              (QStringList{QStringLiteral("is_deleted"), QStringLiteral("deleted_by")}));
    EXPECT_EQ(data.value(QStringLiteral("is_deleted")), Value(true));
    EXPECT_EQ(data.value(QStringLiteral("deleted_by")), Value(kUser));

    EXPECT_EQ(keys(createSetsRecordData({.setName = QStringLiteral("Gigs")})),
              QStringList{QStringLiteral("set_name")});
    // With no argument at all the result is an empty map, not one full of defaults.
    EXPECT_TRUE(createPlaylistsRecordData().isEmpty());
}

// Every parameter given: the keys come in the order of the collection's table.
struct KeyOrderCase {
    const char* name;
    // Filled by calling a builder inside the table, so the test body has nothing left to do but
    // compare.
    ValueMap data;
    // Expected keys, first to last; the position matters as much as the name.
    QStringList keys;
};

class BuilderKeyOrder : public ::testing::TestWithParam<KeyOrderCase> {};

TEST_P(BuilderKeyOrder, FollowsTheCollectionsKeys) {
    // List equality covers length, content and order together: a missing, additional or misplaced
    // key each fails the row.
    EXPECT_EQ(GetParam().data.keys(), GetParam().keys);
}

// Lets the table spell its keys as plain literals. The names are copied into strings, as the
// initializer list does not outlive the call.
QStringList list(std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* n : names) {
        out << QString::fromUtf8(n);
    }
    return out;
}

// In these rows the expected keys run in the same order as the parameters above them, for example
// setRef, order, isDeleted for "set_ref", "order", "is_deleted". When adding a field, extend the
// parameters and the list at the same position. A flag given as false still yields its key,
// because what counts is whether a parameter was given, not whether its value is true. Row names
// become part of the test names and must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Collections,
    BuilderKeyOrder,
    ::testing::Values(
        KeyOrderCase{"Users",
                     createUsersRecordData({.email = QStringLiteral("a@b.c"),
                                            .displayName = QStringLiteral("Ann"),
                                            .photoUrl = QStringLiteral("p"),
                                            .uid = QStringLiteral("U1"),
                                            .createdTime = kTime,
                                            .phoneNumber = QStringLiteral("1"),
                                            .currentTrackSortingType = TrackSortingType::CUSTOM}),
                     list({"email",
                           "display_name",
                           "photo_url",
                           "uid",
                           "created_time",
                           "phone_number",
                           "current_track_sorting_type"})},
        KeyOrderCase{"Sets",
                     createSetsRecordData({.ownerRef = kUser,
                                           .order = -10.0,
                                           .setName = QStringLiteral("S"),
                                           .isDeleted = false,
                                           .createdBy = kUser,
                                           .updatedBy = kUser,
                                           .deletedBy = kUser}),
                     list({"owner_ref",
                           "order",
                           "set_name",
                           "is_deleted",
                           "created_by",
                           "updated_by",
                           "deleted_by"})},
        KeyOrderCase{
            "Playlists",
            createPlaylistsRecordData({.setRef = DocumentReference(QStringLiteral("sets/S1")),
                                       .order = -10.0,
                                       .isDeleted = false,
                                       .playlistName = QStringLiteral("P"),
                                       .ownerRef = kUser,
                                       .createdBy = kUser,
                                       .updatedBy = kUser,
                                       .deletedBy = kUser}),
            list({"set_ref",
                  "order",
                  "is_deleted",
                  "playlist_name",
                  "owner_ref",
                  "created_by",
                  "updated_by",
                  "deleted_by"})},
        KeyOrderCase{"Tracks",
                     createTracksRecordData(
                         {.playlistRef = DocumentReference(QStringLiteral("playlists/P1")),
                          .order = -10.0,
                          .timelineDurationInSeconds = 1,
                          .ownerRef = kUser,
                          .trackName = QStringLiteral("T"),
                          .trackFileUrl = QStringLiteral("u"),
                          .isDeleted = false,
                          .timelineDurationInSecondsAsDouble = 1.0,
                          .createdBy = kUser,
                          .updatedBy = kUser,
                          .deletedBy = kUser,
                          .sourceFilePath = QStringLiteral("/a.mp3")}),
                     list({"playlist_ref",
                           "order",
                           "timeline_duration_in_seconds",
                           "owner_ref",
                           "track_name",
                           "track_file_url",
                           "is_deleted",
                           "timeline_duration_in_seconds_as_double",
                           "created_by",
                           "updated_by",
                           "deleted_by",
                           "source_file_path"})},
        KeyOrderCase{"Markers",
                     createMarkersRecordData({.timelineLocationInSeconds = 3,
                                              .noteAsMarkdown = QStringLiteral("**x**"),
                                              .createdAt = kTime,
                                              .updatedAt = kTime,
                                              .ownerRef = kUser,
                                              .isDeleted = false,
                                              .timelineLocationInSecondsAsDouble = 3.2,
                                              .createdBy = kUser,
                                              .updatedBy = kUser,
                                              .deletedBy = kUser}),
                     list({"timeline_location_in_seconds",
                           "note_as_markdown",
                           "created_at",
                           "updated_at",
                           "owner_ref",
                           "is_deleted",
                           "timeline_location_in_seconds_as_double",
                           "created_by",
                           "updated_by",
                           "deleted_by"})},
        KeyOrderCase{"UserAuditLogs",
                     createUserAuditLogsRecordData({.date = QStringLiteral("2024-07-25")}),
                     list({"date"})}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(RecordDataBuilders, EnumsAreStoredByName) {
    // The stored text must match the enumerator letter for letter, including its spelling. Reading
    // compares names exactly and treats unknown ones as none, so a changed spelling would make
    // existing documents lose their sorting type.
    const ValueMap data =
        createUsersRecordData({.currentTrackSortingType = TrackSortingType::ALPHABETICALY});
    EXPECT_EQ(data.value(QStringLiteral("current_track_sorting_type")), Value("ALPHABETICALY"));
}

TEST(RecordDataBuilders, WrittenDataReadsBackAsTheSameFields) {
    // Both forms of the position are passed in, 65 and 65.4, because a builder writes only what it
    // is given and does not work out one from the other. Some parameters are left out on purpose
    // of the check: the map need not be complete to be readable.
    const ValueMap data = createMarkersRecordData({.timelineLocationInSeconds = 65,
                                                   .noteAsMarkdown = QStringLiteral("Bridge"),
                                                   .createdAt = kTime,
                                                   .ownerRef = kUser,
                                                   .isDeleted = false,
                                                   .timelineLocationInSecondsAsDouble = 65.4});
    // Reads the map directly, with no snapshot in between, so a mismatch points to the builder or
    // the record's conversion.
    const MarkersRecord marker = MarkersRecord::getDocumentFromData(
        data, DocumentReference(QStringLiteral("tracks/T1/markers/M1")));
    EXPECT_EQ(marker.timelineLocationInSeconds(), 65);
    EXPECT_EQ(marker.noteAsMarkdown(), QStringLiteral("Bridge"));
    EXPECT_EQ(marker.createdAt(), kTime);
    EXPECT_EQ(marker.ownerRef(), kUser);
    EXPECT_FALSE(marker.isDeleted());
    // Compared exactly, without a tolerance: no arithmetic takes place on the way, so the double
    // must come back unchanged.
    EXPECT_EQ(marker.timelineLocationInSecondsAsDouble(), 65.4);

    // The enumerator goes out as text and must be recognised again on the way in.
    const UsersRecord user = UsersRecord::getDocumentFromData(
        createUsersRecordData({.currentTrackSortingType = TrackSortingType::NEWEST_FIRST}), kUser);
    // An unrecognised name would give an empty optional, which is not equal to the enumerator, so
    // this one check also covers a failed lookup.
    EXPECT_EQ(user.currentTrackSortingType(), TrackSortingType::NEWEST_FIRST);
}

} // namespace
} // namespace tc
