/*
 * Runs one set of tests over both collaborator structs, each holding a user reference plus write
 * options. The tests turn a struct into its stored map, read it back, and check equality, hashing,
 * write options and search-index input. Small overloads hide the differently named free functions
 * of the two kinds, so the typed tests stay generic. The text form and the ban on comparing across
 * kinds are checked outside the typed suite.
 */
#include "core/schema/structs/playlist_collaborator_struct.h"
#include "core/schema/structs/set_collaborator_struct.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace tc {
namespace {

QString k(const char* key) {
    return QString::fromUtf8(key);
}

const DocumentReference kUser(k("users/U1"));

// Both collaborator kinds behave alike; each test runs for both.
template <typename S> class CollaboratorStructTest : public ::testing::Test {};
using CollaboratorTypes = ::testing::Types<SetCollaboratorStruct, PlaylistCollaboratorStruct>;
TYPED_TEST_SUITE(CollaboratorStructTest, CollaboratorTypes);

// The writers have a different name for each kind. Overloading on the argument lets a typed test
// call one name and reach the writer for its TypeParam.
ValueMap storedForm(const SetCollaboratorStruct& s) {
    return getSetCollaboratorFirestoreData(s);
}
ValueMap storedForm(const PlaylistCollaboratorStruct& s) {
    return getPlaylistCollaboratorFirestoreData(s);
}
SetCollaboratorStruct updated(SetCollaboratorStruct s) {
    return updateSetCollaboratorStruct(std::move(s));
}
PlaylistCollaboratorStruct updated(PlaylistCollaboratorStruct s) {
    return updatePlaylistCollaboratorStruct(std::move(s));
}

TYPED_TEST(CollaboratorStructTest, StoredFormHoldsOnlyTheUserRef) {
    const TypeParam creator({.userRef = kUser});
    EXPECT_EQ(storedForm(creator), (ValueMap{{k("user_ref"), kUser}}));
    // The write options set by the update stay out of the stored map, so the result is the same as
    // before it.
    EXPECT_EQ(storedForm(updated(creator)), (ValueMap{{k("user_ref"), kUser}}));
    EXPECT_TRUE(storedForm(TypeParam()).isEmpty());
}

TYPED_TEST(CollaboratorStructTest, ReadsBackWhatItWrites) {
    const TypeParam creator({.userRef = kUser});
    EXPECT_EQ(TypeParam::fromMap(storedForm(creator)), creator);
    EXPECT_EQ(TypeParam::fromMap({}), TypeParam());
    // An entry holding null reads like a missing one.
    EXPECT_EQ(TypeParam::fromMap({{k("user_ref"), Value()}}), TypeParam());
}

TYPED_TEST(CollaboratorStructTest, NonReferenceUserRefFails) {
    // Stored data must hold a real reference or null; path text is refused here although
    // fromAlgoliaData accepts the same string.
    EXPECT_THROW(TypeParam::fromMap({{k("user_ref"), "users/U1"}}), ConversionError);
    EXPECT_THROW(TypeParam::fromMap({{k("user_ref"), 1}}), ConversionError);
}

TYPED_TEST(CollaboratorStructTest, EqualityAndHashFollowTheUserRef) {
    const TypeParam a({.userRef = kUser});
    const TypeParam b({.userRef = DocumentReference(k("users/U1"))});
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Here the updated copy has create set and a does not, yet they compare equal.
    EXPECT_EQ(a, updated(b)) << "write options take no part in equality";
    EXPECT_NE(a, TypeParam({.userRef = DocumentReference(k("users/U2"))}));
    EXPECT_NE(a, TypeParam());
}

TYPED_TEST(CollaboratorStructTest, UpdateMarksTheEntryAsCreated) {
    EXPECT_EQ(TypeParam().firestoreUtilData(), FirestoreUtilData());
    EXPECT_EQ(updated(TypeParam()).firestoreUtilData(),
              (FirestoreUtilData{.clearUnsetFields = false, .create = true, .delete_ = false}));
}

TYPED_TEST(CollaboratorStructTest, ReadsSearchIndexData) {
    EXPECT_EQ(TypeParam::fromAlgoliaData({{k("user_ref"), "users/U1"}, {k("x"), 1}}).userRef(),
              kUser);
    // One segment names a collection, not a document, so the reference stays unset and nothing is
    // thrown.
    EXPECT_FALSE(TypeParam::fromAlgoliaData({{k("user_ref"), "users"}}).hasUserRef());
    EXPECT_FALSE(TypeParam::fromAlgoliaData({{k("user_ref"), 3}}).hasUserRef());
    EXPECT_FALSE(TypeParam::fromAlgoliaData({}).hasUserRef());
    EXPECT_EQ(TypeParam::fromAlgoliaData({}).firestoreUtilData(), FirestoreUtilData());
}

TEST(CollaboratorStruct, TextualFormNamesTheKind) {
    EXPECT_EQ(SetCollaboratorStruct({.userRef = kUser}).toString(),
              k("SetCollaboratorStruct({user_ref: DocumentReference(users/U1)})"));
    EXPECT_EQ(PlaylistCollaboratorStruct().toString(), k("PlaylistCollaboratorStruct({})"));
}

// An entry of one kind never compares with one of the other kind.
template <typename A, typename B>
concept EqualityComparableWith = requires(const A& a, const B& b) {
    a == b;
};
// The concept is false when a == b does not compile, so a conversion or shared operator that made
// the kinds comparable would stop the build here.
static_assert(!EqualityComparableWith<SetCollaboratorStruct, PlaylistCollaboratorStruct>);

} // namespace
} // namespace tc
