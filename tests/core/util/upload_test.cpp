/*
 * Checks how an upload gets its storage path, how file names are taken from plain paths and URLs,
 * and how far a start time lies from now. Storage paths combine the user's folder, a microsecond
 * time stamp, the position in the batch and the extension. Time-dependent functions are mostly
 * tested through overloads that take the time as an argument; the overloads that read the clock
 * are only checked against bounds.
 */
#include "core/util/upload/file_names.h"
#include "core/util/upload/storage_path.h"
#include "core/util/upload/upload_times.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

TEST(StoragePath, RemoveTrailingSlashDropsOneSlash) {
    EXPECT_EQ(removeTrailingSlash(QStringLiteral("a/b/")), QStringLiteral("a/b"));
    // Only one slash goes, so a doubled one still leaves a slash at the end.
    EXPECT_EQ(removeTrailingSlash(QStringLiteral("a//")), QStringLiteral("a/"));
    EXPECT_EQ(removeTrailingSlash(QStringLiteral("a/b")), QStringLiteral("a/b"));
    EXPECT_EQ(removeTrailingSlash(QString()), QString());
}

TEST(StoragePath, PrefixIsTheUsersUploadFolder) {
    EXPECT_EQ(firebasePathPrefix(QStringLiteral("U1")), QStringLiteral("users/U1/uploads"));
}

struct PathCase {
    const char* fileName;
    int position;
    const char* expected;
};

class StoragePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(StoragePathTest, JoinsPrefixTimeStampPositionAndExtension) {
    const auto& c = GetParam();
    EXPECT_EQ(getStoragePath(
                  QString::fromUtf8(c.fileName), c.position, QStringLiteral("U"), 1700000000123456),
              QString::fromUtf8(c.expected));
}

// The extension is what follows the last dot, with its case kept. A name without a dot is used
// whole as the extension, and one ending in a dot leaves the path ending in a dot.
INSTANTIATE_TEST_SUITE_P(
    Upload,
    StoragePathTest,
    ::testing::Values(PathCase{"Intro.Take2.wav", 2, "users/U/uploads/1700000000123456_2.wav"},
                      PathCase{"song.MP3", 0, "users/U/uploads/1700000000123456_0.MP3"},
                      PathCase{"noextension", 1, "users/U/uploads/1700000000123456_1.noextension"},
                      PathCase{"trailing.", 3, "users/U/uploads/1700000000123456_3."}));

// Files picked together can get the same time stamp, and the position is then what keeps one from
// taking the other's path.
TEST(StoragePath, FilesOfOneClockReadingDifferByPosition) {
    EXPECT_NE(getStoragePath(QStringLiteral("a.wav"), 0, QStringLiteral("U"), 5),
              getStoragePath(QStringLiteral("a.wav"), 1, QStringLiteral("U"), 5));
}

TEST(StoragePath, ClockOverloadUsesMicroseconds) {
    // Reading the clock before and after the call brackets the stamp without fixing its value.
    // Milliseconds or seconds would fall far below the lower bound.
    const qint64 before = Timestamp::now().microseconds();
    const QString path = getStoragePath(QStringLiteral("a.wav"), 0, QStringLiteral("U"));
    const qint64 after = Timestamp::now().microseconds();
    const QString prefix = QStringLiteral("users/U/uploads/");
    ASSERT_TRUE(path.startsWith(prefix));
    ASSERT_TRUE(path.endsWith(QStringLiteral("_0.wav")));
    bool ok = false;
    // The 6 is the length of _0.wav, which the check above has made sure of, so only the digits
    // are left.
    const qint64 stamp = path.mid(prefix.size(), path.size() - prefix.size() - 6).toLongLong(&ok);
    ASSERT_TRUE(ok) << path.toStdString();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

struct NameCase {
    const char* path;
    const char* name;
    const char* withoutExtension;
};

class FileNameTest : public ::testing::TestWithParam<NameCase> {};

// The name without extension ends at the first dot, unlike the storage path's extension, which
// starts after the last. My.Song.v2.mp3 gives My, and .hidden.wav gives an empty name.
TEST_P(FileNameTest, TakesTheLastSegmentAndDecodesOnlyUrls) {
    const auto& c = GetParam();
    const QString path = QString::fromUtf8(c.path);
    EXPECT_EQ(getFileNameFromFilePath(path), QString::fromUtf8(c.name));
    EXPECT_EQ(getFileNameFromFilePathWithoutExtension(path), QString::fromUtf8(c.withoutExtension));
    EXPECT_EQ(getFileFromFilePath(path), std::optional<QString>(QString::fromUtf8(c.name)));
}

// Splitting before decoding matters for a%2Fb.wav in a URL: its name is a/b.wav, whereas decoding
// first would leave only b.wav. A percent sign that starts no valid escape stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Upload,
    FileNameTest,
    ::testing::Values(NameCase{"/home/me/My.Song.v2.mp3", "My.Song.v2.mp3", "My"},
                      NameCase{"/home/me/Intro.Take2.wav", "Intro.Take2.wav", "Intro"},
                      NameCase{"noext", "noext", "noext"},
                      NameCase{"/home/me/.hidden.wav", ".hidden.wav", ""},
                      // Plain paths are names as they are: no decoding.
                      NameCase{"/home/me/Take%201.wav", "Take%201.wav", "Take%201"},
                      NameCase{"/home/me/100% mix.wav", "100% mix.wav", "100% mix"},
                      NameCase{"/home/me/Café.wav", "Café.wav", "Café"},
                      NameCase{"relative/a%2Fb.wav", "a%2Fb.wav", "a%2Fb"},
                      // URLs are percent-decoded after splitting.
                      NameCase{"file:///home/me/Take%201.wav", "Take 1.wav", "Take 1"},
                      NameCase{"file:///home/me/Caf%C3%A9.wav", "Café.wav", "Café"},
                      NameCase{"file:///home/me/a%2Fb.wav", "a/b.wav", "a/b"},
                      NameCase{"file:///home/me/100%25%20mix.wav", "100% mix.wav", "100% mix"},
                      NameCase{"content://media/x/100% mix.wav", "100% mix.wav", "100% mix"},
                      NameCase{"FILE:/tmp/a%20b.mp3", "a b.mp3", "a b"}));

TEST(FileNames, NoneGivesNone) {
    EXPECT_EQ(getFileFromFilePath(std::nullopt), std::nullopt);
}

TEST(FileNames, OnlyTextWithASchemeIsAUrl) {
    EXPECT_TRUE(isUrlWithScheme(QStringLiteral("file:///a")));
    EXPECT_TRUE(isUrlWithScheme(QStringLiteral("file:/a")));
    EXPECT_TRUE(isUrlWithScheme(QStringLiteral("content://x")));
    // A colon after the first slash belongs to the path.
    EXPECT_FALSE(isUrlWithScheme(QStringLiteral("/home/me/file:/a.wav")));
    // A single letter before the colon is a drive, not a scheme.
    EXPECT_FALSE(isUrlWithScheme(QStringLiteral("C:/Music/a.wav")));
    // A colon in a file name has no slash after it.
    EXPECT_FALSE(isUrlWithScheme(QStringLiteral("Take:1.wav")));
    // A scheme can't begin with a digit.
    EXPECT_FALSE(isUrlWithScheme(QStringLiteral("1ab://x")));
    EXPECT_FALSE(isUrlWithScheme(QString()));
}

TEST(FileNames, LocalFilePathOfPlainPathsAndFileUrls) {
    EXPECT_EQ(localFilePathFromPath(QStringLiteral("/home/me/Take%201.wav")),
              QStringLiteral("/home/me/Take%201.wav"));
    EXPECT_EQ(localFilePathFromPath(QStringLiteral("file:///home/me/Take%201.wav")),
              QStringLiteral("/home/me/Take 1.wav"));
    // Decoding happens once: %25 becomes a percent sign, and the resulting %201 is left as part of
    // the real file name.
    EXPECT_EQ(localFilePathFromPath(QStringLiteral("file:///home/me/Take%25201.wav")),
              QStringLiteral("/home/me/Take%201.wav"));
}

TEST(UploadTimes, SecondsFromNowTruncateTowardZero) {
    const Timestamp now = Timestamp::fromMicroseconds(1'700'000'000'000'000);
    auto at = [&](qint64 offsetMicros) {
        return std::optional<Timestamp>(
            Timestamp::fromMicroseconds(now.microseconds() + offsetMicros));
    };
    // Past times are negative. -12.7 s becomes -12, where rounding down would give -13.
    EXPECT_EQ(howManySecondsFromNow(at(-12'700'000), now), -12);
    EXPECT_EQ(howManySecondsFromNow(at(12'700'000), now), 12);
    EXPECT_EQ(howManySecondsFromNow(at(-999'999), now), 0);
    EXPECT_EQ(howManySecondsFromNow(at(0), now), 0);
    // A missing time gives 0, the same as a time less than a second away.
    EXPECT_EQ(howManySecondsFromNow(std::nullopt, now), 0);
    EXPECT_EQ(howManySecondsFromNow(std::nullopt), 0);
    const Timestamp past =
        Timestamp::fromMicroseconds(Timestamp::now().microseconds() - 30'000'000);
    const qint64 fromClock = howManySecondsFromNow(past);
    EXPECT_LE(fromClock, -30);
    // The clock moves on between the two readings, so the result may be a little beyond -30.
    // Truncation lets nearly two seconds pass before this bound fails.
    EXPECT_GE(fromClock, -31);
}

} // namespace
} // namespace tc
