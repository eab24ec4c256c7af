/*
 * Checks that uploads are listed latest first, that equal start times keep their order, and that
 * records without a start time keep their slot. Small named cases compare file paths joined into
 * one string, and a generated list of 500 checks the same rules without a written-out result.
 */
#include "core/util/upload/sort_uploading_files.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace tc {
namespace {

// An upload record named by its file path, started at `second` (none: no
// start time).
UploadedFileStruct upload(const char* name, std::optional<qint64> second) {
    UploadedFileStruct::Fields fields;
    fields.filePath = QString::fromLatin1(name);
    // Without a second the field stays unset, which differs from a start time of zero.
    if (second) {
        fields.uploadStartedAt = Timestamp::fromMicroseconds(*second * 1'000'000);
    }
    return UploadedFileStruct(fields);
}

// A template, because the sort is called with both std::vector and QList and returns something
// iterable for each.
template <typename Container> QString names(const Container& files) {
    QStringList out;
    for (const auto& f : files) {
        out << f.filePath();
    }
    return out.join(QLatin1Char(' '));
}

struct SortCase {
    const char* name;
    std::vector<UploadedFileStruct> input;
    const char* expected;
};

class SortUploadsTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortUploadsTest, ListsTheLatestFirst) {
    const auto& c = GetParam();
    const std::vector<UploadedFileStruct> sorted = sortUploadingFilesDescByUploadStartedAt(c.input);
    EXPECT_EQ(names(sorted), QString::fromLatin1(c.expected));
    // The QList call must give the same order as the vector call.
    const QList<UploadedFileStruct> asQList(c.input.begin(), c.input.end());
    EXPECT_EQ(names(sortUploadingFilesDescByUploadStartedAt(asQList)),
              QString::fromLatin1(c.expected));
}

// In UntimedKeepItsPlace, x holds slot 1 while the times 1, 3, 2 around it are sorted into slots
// 0, 2 and 3 as 3, 2, 1, giving b x c a.
INSTANTIATE_TEST_SUITE_P(
    Upload,
    SortUploadsTest,
    ::testing::Values(
        SortCase{"Empty", {}, ""},
        SortCase{"AllTimed", {upload("a", 1), upload("b", 3), upload("c", 2)}, "b c a"},
        SortCase{"SameInstantKeepsListOrder",
                 {upload("a", 1), upload("b", 2), upload("c", 2), upload("d", 2)},
                 "b c d a"},
        SortCase{"UntimedKeepItsPlace",
                 {upload("a", 1), upload("x", std::nullopt), upload("b", 3), upload("c", 2)},
                 "b x c a"},
        SortCase{"OnlyUntimed", {upload("x", std::nullopt), upload("y", std::nullopt)}, "x y"}),
    [](const ::testing::TestParamInfo<SortCase>& p) { return std::string(p.param.name); });

TEST(SortUploads, LeavesTheModelsListInStartOrder) {
    // Already in ascending order, so sorting the caller's list in place would turn it into b a.
    const std::vector<UploadedFileStruct> list{upload("a", 1), upload("b", 2)};
    (void)sortUploadingFilesDescByUploadStartedAt(list);
    EXPECT_EQ(names(list), QStringLiteral("a b"));
}

TEST(SortUploads, LargeListWithUntimedRecordsSortsTheTimedOnes) {
    std::vector<UploadedFileStruct> list;
    for (int i = 0; i < 500; ++i) {
        const bool untimed = i % 7 == 0;
        // Only 101 different seconds are possible for the 500 records, so many start times are
        // equal. Every seventh record, starting with the first, has none.
        list.push_back(upload("f", untimed ? std::nullopt : std::optional<qint64>((i * 37) % 101)));
    }
    const auto sorted = sortUploadingFilesDescByUploadStartedAt(list);
    ASSERT_EQ(sorted.size(), list.size());
    std::optional<Timestamp> previous;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // An untimed record must be in the same slot before and after the sort.
        EXPECT_EQ(sorted[i].hasUploadStartedAt(), list[i].hasUploadStartedAt()) << i;
        if (const auto t = sorted[i].uploadStartedAt()) {
            if (previous) {
                // Equal times are allowed. Untimed records leave previous alone, so each timed
                // record is compared with the last timed one before it.
                EXPECT_LE(*t, *previous) << i;
            }
            previous = t;
        }
    }
}

} // namespace
} // namespace tc
