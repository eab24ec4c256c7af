/*
 * Covers three in-memory structs that convert to and from maps keyed by field name: an uploaded
 * file, a selected file and a search result item. The main difference between them is equality.
 * The uploaded file treats several unset fields as equal to their defaults, the selected file does
 * so for its bytes but not its paths, and the search item keeps an unset index apart from zero.
 * Hashes have to follow the same rules, and maps leave unset fields out.
 */
#include "core/schema/structs/search_result_item_struct.h"
#include "core/schema/structs/selected_file_struct.h"
#include "core/schema/structs/uploaded_file_struct.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tc {
namespace {

QString k(const char* key) {
    return QString::fromUtf8(key);
}

const Timestamp kStart = Timestamp::fromMicroseconds(1'000'000);
const Timestamp kEnd = Timestamp::fromMicroseconds(9'000'000);

// --- UploadedFileStruct -------------------------------------------------------

// Pairs that differ only in a field's none versus its reader's default.
struct DefaultPair {
    // Names the field under test and becomes the suffix of the test name.
    const char* name;
    UploadedFileStruct::Fields unset;
    UploadedFileStruct::Fields defaulted;
    friend void PrintTo(const DefaultPair& c, std::ostream* os) { *os << c.name; }
};

class UploadedFileDefaults : public ::testing::TestWithParam<DefaultPair> {};

// Equal structs must hash alike, or a QHash or QSet could hold both as separate keys. The seeded
// hash is checked as well, since Qt containers pass their own seed.
TEST_P(UploadedFileDefaults, NoneEqualsTheDefaultWithTheSameHash) {
    const UploadedFileStruct a(GetParam().unset);
    const UploadedFileStruct b(GetParam().defaulted);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(qHash(a, 7), qHash(b, 7));
}

// Each pair sets one kind of field to the value its reader returns when nothing is stored: 0.0, 0,
// false or empty text. The progress pair also carries a path, so the rule holds when another field
// is set.
INSTANTIATE_TEST_SUITE_P(
    Fields,
    UploadedFileDefaults,
    ::testing::Values(
        DefaultPair{"Progress",
                    {.filePath = k("/a.mp3")},
                    {.filePath = k("/a.mp3"), .uploadProgress = 0.0}},
        DefaultPair{"Size", {}, {.sizeInBytes = 0}},
        DefaultPair{"Finished", {}, {.isUploadFinished = false}},
        DefaultPair{
            "Strings", {}, {.storagePath = k(""), .filePath = k(""), .storageDownloadUrl = k("")}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(UploadedFileStruct, InstantsAndValuesAreCompared) {
    const UploadedFileStruct base({.filePath = k("/a.mp3"), .uploadProgress = 0.5});
    EXPECT_NE(base, UploadedFileStruct({.filePath = k("/a.mp3"), .uploadProgress = 0.75}));
    // Instants get no such default: a default-constructed Timestamp differs from an unset one.
    EXPECT_NE(
        base,
        UploadedFileStruct(
            {.filePath = k("/a.mp3"), .uploadStartedAt = Timestamp(), .uploadProgress = 0.5}));
    EXPECT_NE(base, UploadedFileStruct({.filePath = k("/b.mp3"), .uploadProgress = 0.5}));
}

TEST(UploadedFileStruct, MapUsesFieldNamesAndReadsBack) {
    // Every field has a value other than its default, so one that is dropped on the way through
    // the map cannot pass as equal.
    const UploadedFileStruct file({.storagePath = k("users/U1/uploads/a.mp3"),
                                   .filePath = k("/music/a.mp3"),
                                   .uploadStartedAt = kStart,
                                   .uploadProgress = 1.0,
                                   .storageDownloadUrl = k("https://files.example/a.mp3"),
                                   .sizeInBytes = 4096,
                                   .uploadFinishedAt = kEnd,
                                   .isUploadFinished = true});
    const ValueMap map = file.toMap();
    // The keys come out in the order in which the fields are declared, and they are camel case,
    // unlike the user_ref key of the collaborator structs.
    EXPECT_EQ(map.keys(),
              (QStringList{k("storagePath"),
                           k("filePath"),
                           k("uploadStartedAt"),
                           k("uploadProgress"),
                           k("storageDownloadUrl"),
                           k("sizeInBytes"),
                           k("uploadFinishedAt"),
                           k("isUploadFinished")}));
    EXPECT_EQ(UploadedFileStruct::fromMap(map), file);
    // Comparing maps is stricter than comparing structs, because struct equality does not tell an
    // unset field from its default.
    EXPECT_EQ(UploadedFileStruct::fromMap(map).toMap(), map);
    EXPECT_TRUE(UploadedFileStruct().toMap().isEmpty());
}

TEST(UploadedFileStruct, WrongTypedEntryFails) {
    // A wrong type throws and does not fall back to the default, so bad data is not mistaken for
    // an unset field.
    EXPECT_THROW(UploadedFileStruct::fromMap({{k("uploadProgress"), "50%"}}), ConversionError);
    EXPECT_THROW(UploadedFileStruct::fromMap({{k("sizeInBytes"), 1.5}}), ConversionError);
    EXPECT_THROW(UploadedFileStruct::fromMap({{k("isUploadFinished"), 1}}), ConversionError);
    // A whole double is accepted as an integer, so 4096.0 reads as 4096 while 1.5 above fails.
    EXPECT_EQ(UploadedFileStruct::fromMap({{k("sizeInBytes"), 4096.0}}).sizeInBytes(), 4096);
}

// --- SelectedFileStruct -------------------------------------------------------

TEST(SelectedFileStruct, BytesNoneEqualsEmpty) {
    const SelectedFileStruct none(
        {.storagePath = k("users/U1/uploads/a.mp3"), .filePath = k("/a.mp3")});
    const SelectedFileStruct empty({.storagePath = k("users/U1/uploads/a.mp3"),
                                    .filePath = k("/a.mp3"),
                                    .bytes = QByteArray()});
    EXPECT_EQ(none, empty);
    EXPECT_EQ(qHash(none), qHash(empty));
    // The explicit length makes this an array of exactly one byte, enough to differ from both
    // unset and empty.
    EXPECT_NE(none,
              SelectedFileStruct({.storagePath = k("users/U1/uploads/a.mp3"),
                                  .filePath = k("/a.mp3"),
                                  .bytes = QByteArray("\x01", 1)}));
}

TEST(SelectedFileStruct, PathsAreComparedAsTheyAre) {
    // An empty path is a set value here, unlike in UploadedFileStruct, where empty text equals
    // none.
    EXPECT_NE(SelectedFileStruct(), SelectedFileStruct({.filePath = k("")}));
    EXPECT_EQ(SelectedFileStruct({.filePath = k("/a")}), SelectedFileStruct({.filePath = k("/a")}));
}

TEST(SelectedFileStruct, MapRoundTripAndTypeCheck) {
    const SelectedFileStruct file(
        {.storagePath = k("s"), .filePath = k("f"), .bytes = QByteArray("ab")});
    EXPECT_EQ(
        file.toMap(),
        (ValueMap{{k("storagePath"), "s"}, {k("filePath"), "f"}, {k("bytes"), QByteArray("ab")}}));
    EXPECT_EQ(SelectedFileStruct::fromMap(file.toMap()), file);
    // Text is not converted to bytes, even though the same letters were stored as a QByteArray
    // above.
    EXPECT_THROW(SelectedFileStruct::fromMap({{k("bytes"), "ab"}}), ConversionError);
    // Unset fields are left out of the text form too.
    EXPECT_EQ(SelectedFileStruct({.filePath = k("/a.mp3")}).toString(),
              k("SelectedFileStruct({filePath: /a.mp3})"));
}

// --- SearchResultItemStruct ---------------------------------------------------

TEST(SearchResultItemStruct, MapHoldsTheTypeNameAndIndex) {
    const SearchResultItemStruct item({.type = SearchResultType::PLAYLIST, .index = 2});
    // The map holds the enum as a typed value, not as text; the text form below shows its name.
    EXPECT_EQ(item.toMap(),
              (ValueMap{{k("type"), enumValue(SearchResultType::PLAYLIST)}, {k("index"), 2}}));
    EXPECT_EQ(item.toString(), k("SearchResultItemStruct({type: PLAYLIST, index: 2})"));
    EXPECT_EQ(SearchResultItemStruct::fromMap(item.toMap()), item);
    // Reading also accepts the plain name and a whole double, so data that has lost its exact
    // types still gives the same item.
    EXPECT_EQ(SearchResultItemStruct::fromMap({{k("type"), "PLAYLIST"}, {k("index"), 2.0}}), item);
}

TEST(SearchResultItemStruct, UnknownTypeReadsAsNoneAndWrongKindsFail) {
    // Names are matched with their case, so lower-case text is unknown and reads as none. A number
    // is the wrong kind altogether and throws.
    EXPECT_FALSE(SearchResultItemStruct::fromMap({{k("type"), "playlist"}}).hasType());
    EXPECT_THROW(SearchResultItemStruct::fromMap({{k("type"), 1}}), ConversionError);
    EXPECT_THROW(SearchResultItemStruct::fromMap({{k("index"), "2"}}), ConversionError);
}

TEST(SearchResultItemStruct, EqualityComparesTypeAndIndex) {
    const SearchResultItemStruct a({.type = SearchResultType::SET, .index = 0});
    EXPECT_EQ(a, SearchResultItemStruct({.type = SearchResultType::SET, .index = 0}));
    EXPECT_EQ(qHash(a), qHash(SearchResultItemStruct({.type = SearchResultType::SET, .index = 0})));
    EXPECT_NE(a, SearchResultItemStruct({.type = SearchResultType::TRACK, .index = 0}));
    EXPECT_NE(a, SearchResultItemStruct({.type = SearchResultType::SET, .index = 1}));
    // An unset index is not equal to index 0, so code that means the first position has to set it.
    EXPECT_NE(a, SearchResultItemStruct({.type = SearchResultType::SET}));
}

} // namespace
} // namespace tc
