// Storage paths: which paths a reference accepts, the content-type table, and
// the paths the selection gives picked files.

#include "core/storage/content_type.h"
#include "core/storage/file_picker.h"
#include "core/storage/storage_reference.h"
#include "core/util/upload/storage_path.h"
#include "qt_printers.h"
#include "support/storage/scripted_file_picker.h"
#include "support/store/store_harness.h"

#include <QSet>

#include <gtest/gtest.h>

namespace tc {
namespace {

// One refused path and the words its refusal must contain.
struct RefusedPath {
    const char* label;
    QString path;
    QString reason; // part of the message
};

class RefusedStoragePath : public ::testing::TestWithParam<RefusedPath> {};

// Every refusal has the same code, so the text is what shows that the intended rule applied and
// not some other one.
TEST_P(RefusedStoragePath, IsRefusedWithItsReason) {
    const Result<StorageReference> ref = StorageReference::parse(GetParam().path);
    ASSERT_FALSE(ref.ok());
    EXPECT_EQ(ref.error().code, ErrorCode::InvalidArgument);
    EXPECT_TRUE(ref.error().message.contains(GetParam().reason))
        << ref.error().message.toStdString();
}

// Each row breaks a rule in a different place or form: ".." at the start, inside and at the end,
// or an empty segment from "//" and from a trailing slash. The too_long path is one segment of
// 1,025 bytes and so breaks the segment limit as well; the expected text requires the report to be
// about the total.
INSTANTIATE_TEST_SUITE_P(
    Escapes,
    RefusedStoragePath,
    ::testing::Values(
        RefusedPath{"empty", QString(), QStringLiteral("empty")},
        RefusedPath{"parent", QStringLiteral("../x.wav"), QStringLiteral("\"..\" segment")},
        RefusedPath{"inner_parent",
                    QStringLiteral("users/U1/../../etc/passwd"),
                    QStringLiteral("\"..\" segment")},
        RefusedPath{"trailing_parent", QStringLiteral("users/.."), QStringLiteral("\"..\"")},
        RefusedPath{"dot", QStringLiteral("users/./x"), QStringLiteral("\".\" segment")},
        RefusedPath{"absolute", QStringLiteral("/etc/passwd"), QStringLiteral("absolute")},
        RefusedPath{"nul",
                    QStringLiteral("users/a") + QChar(u'\0') + QStringLiteral("b"),
                    QStringLiteral("NUL")},
        RefusedPath{"newline", QStringLiteral("users/a\nb"), QStringLiteral("control")},
        RefusedPath{"backslash", QStringLiteral("users\\..\\x"), QStringLiteral("backslash")},
        RefusedPath{"double_slash", QStringLiteral("users//x"), QStringLiteral("empty segment")},
        RefusedPath{"trailing_slash", QStringLiteral("users/x/"), QStringLiteral("empty segment")},
        RefusedPath{"hidden", QStringLiteral("users/.metadata.db"), QStringLiteral("reserved")},
        RefusedPath{"too_long", QString(1025, u'a'), QStringLiteral("1024 bytes")}),
    [](const auto& param) { return std::string(param.param.label); });

// The other side of the refusals: dots within a segment, as in "x..y", and non-ASCII names are
// fine. The long path is 2 + 3 * 256 + 254 = 1024 bytes, exactly at the limit.
TEST(StorageReference, AcceptsGeneratedAndPlainPaths) {
    for (const QString& path :
         {getStoragePath(QStringLiteral("Intro.Take2.wav"), 2, QStringLiteral("U1")),
          QStringLiteral("a.wav"),
          QStringLiteral("users/U1/uploads/x..y"),
          QStringLiteral("users/Zoë/uploads/1_0.mp3"),
          // 1,024 bytes in all, no segment over 255.
          QStringLiteral("u/") + QString(255, u'a') + QLatin1Char('/') + QString(255, u'b') +
              QLatin1Char('/') + QString(255, u'c') + QLatin1Char('/') + QString(254, u'd')}) {
        const Result<StorageReference> ref = StorageReference::parse(path);
        ASSERT_TRUE(ref.ok()) << ref.error().message.toStdString();
        // The path comes back unchanged, so a reference doesn't normalise what it accepts.
        EXPECT_EQ(ref->path(), path);
    }
    // The name is the last segment, extension included.
    EXPECT_EQ(StorageReference::parse(QStringLiteral("users/U1/uploads/7_0.wav"))->name(),
              QStringLiteral("7_0.wav"));
}

// The type depends on the text after the last dot of the last segment, in either case: "WAV" gives
// the same type as "wav". An unknown, missing or empty extension gives no type at all instead of a
// default.
TEST(ContentType, FollowsTheExtensionTable) {
    struct Case {
        QString path;
        std::optional<QString> type;
    };
    const std::vector<Case> cases{
        {QStringLiteral("u/1_0.mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("u/1_0.wav"), QStringLiteral("audio/x-wav")},
        {QStringLiteral("u/1_0.aac"), QStringLiteral("audio/x-aac")},
        {QStringLiteral("u/1_0.WAV"), QStringLiteral("audio/x-wav")},
        {QStringLiteral("u/1_0.xyz"), std::nullopt},
        {QStringLiteral("u/1_0.noext"), std::nullopt},
        {QStringLiteral("u.mp3/1_0"), std::nullopt}, // the dot is in a folder name
        {QStringLiteral("u/1_0."), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(contentTypeForPath(c.path), c.type) << c.path.toStdString();
    }
}

// The generated form is users/<uid>/uploads/<microseconds>_<position>.<extension>. For the third
// file, position 2 and "Intro.Take2.wav" give "..._2.wav".
TEST(Selection, StoragePathsFromNamesAndPositions) {
    const std::vector<PickedFile> picked{
        {QStringLiteral("/music/a.mp3"), QStringLiteral("a.mp3")},
        {QStringLiteral("/music/Drums"), QStringLiteral("Drums")},
        {QStringLiteral("/music/Intro.Take2.wav"), QStringLiteral("Intro.Take2.wav")},
        {QStringLiteral("/music/Loud.AAC"), QString()}, // name from the path
    };
    // The clock is fixed, so whole paths can be compared and only the position keeps them apart.
    const auto files = selectedFilesFromPicked(
        picked, QStringLiteral("U1"), [] { return Timestamp::fromMicroseconds(1721901600000001); });
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].storagePath, QStringLiteral("users/U1/uploads/1721901600000001_0.mp3"));
    // A name without a dot gives the whole name as the extension.
    EXPECT_EQ(files[1].storagePath, QStringLiteral("users/U1/uploads/1721901600000001_1.Drums"));
    // The third file: its extension after the last dot.
    EXPECT_EQ(files[2].storagePath, QStringLiteral("users/U1/uploads/1721901600000001_2.wav"));
    // The picker gave no name here, so the extension is taken from "/music/Loud.AAC", and its
    // capitals are kept.
    EXPECT_EQ(files[3].storagePath, QStringLiteral("users/U1/uploads/1721901600000001_3.AAC"));
    // The local path is carried along as picked; only the storage path is generated.
    EXPECT_EQ(files[2].filePath, QStringLiteral("/music/Intro.Take2.wav"));

    // Same clock reading for every file, yet every path is different and
    // every one is a valid storage path.
    QSet<QString> paths;
    for (const auto& file : files) {
        paths.insert(file.storagePath);
        EXPECT_TRUE(StorageReference::parse(file.storagePath).ok());
    }
    // A set drops duplicates, so four entries prove four different paths.
    EXPECT_EQ(paths.size(), 4);
}

// The clock moves on by one at each reading: the first file gets 100 and the second 101. A single
// reading shared by the selection would give "100_1" for the second. Both names are empty, so the
// extensions come from the paths.
TEST(Selection, EachFileTakesItsOwnClockReading) {
    qint64 tick = 100;
    const auto files =
        selectedFilesFromPicked({{QStringLiteral("/a.wav"), {}}, {QStringLiteral("/b.wav"), {}}},
                                QStringLiteral("U1"),
                                [&tick] { return Timestamp::fromMicroseconds(tick++); });
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].storagePath, QStringLiteral("users/U1/uploads/100_0.wav"));
    EXPECT_EQ(files[1].storagePath, QStringLiteral("users/U1/uploads/101_1.wav"));
}

// The scripted picker holds three answers, a cancel, an empty list and two files, and the three
// calls below use them up in that order.
TEST(Selection, CancelledOrEmptyPickerGivesNone_PickedPathsStayAsReturned) {
    testing::ScriptedFilePicker picker;
    picker.answerCancel();
    picker.answer({});
    // A file whose name really contains "%20", and one with a bare "%".
    picker.answerPaths(
        {QStringLiteral("/music/Take%201.wav"), QStringLiteral("/music/100% mix.mp3")});

    // Passed as the context of each call; it stays alive until the test has its answers.
    QObject context;
    std::vector<std::optional<QList<SelectedFileStruct>>> answers;
    const QStringList extensions{
        QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aac")};
    // Answers are appended as they arrive and then checked by index, so the test expects them in
    // the order of the calls.
    for (int i = 0; i < 3; ++i) {
        selectFilesWithAllowedExtensions(
            picker,
            extensions,
            QStringLiteral("U1"),
            &context,
            [&answers](std::optional<QList<SelectedFileStruct>> files) {
                answers.push_back(std::move(files));
            });
    }
    // The answers may come from the event loop, so none is looked at before all three are in.
    ASSERT_TRUE(testing::waitFor([&] { return answers.size() == 3; }));
    // Cancelling and picking nothing look the same to the caller: no list, not an empty one.
    EXPECT_FALSE(answers[0].has_value());
    EXPECT_FALSE(answers[1].has_value());
    ASSERT_TRUE(answers[2].has_value());
    ASSERT_EQ(answers[2]->size(), 2);
    // The paths must not be percent-decoded. Decoding would turn "Take%201.wav" into "Take 1.wav",
    // a different file.
    EXPECT_EQ(answers[2]->at(0).filePath(), QStringLiteral("/music/Take%201.wav"));
    EXPECT_EQ(answers[2]->at(1).filePath(), QStringLiteral("/music/100% mix.mp3"));
    // No clock is passed in here, so the timestamp isn't known and only the ending can be
    // compared: the position within the list and the extension.
    EXPECT_TRUE(answers[2]->at(0).storagePath().endsWith(QStringLiteral("_0.wav")));
    EXPECT_TRUE(answers[2]->at(1).storagePath().endsWith(QStringLiteral("_1.mp3")));
    // Selecting a file doesn't load its content; the entry carries only paths.
    EXPECT_FALSE(answers[2]->at(0).hasBytes());
    // The picker was asked once per call, and the allowed extensions reached it unchanged and in
    // order.
    EXPECT_EQ(picker.requests().size(), 3);
    EXPECT_EQ(picker.requests().at(0), extensions);
}

} // namespace
} // namespace tc
