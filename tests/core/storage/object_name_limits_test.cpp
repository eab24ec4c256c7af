// Object names at the file system's limits: every name a reference accepts
// can be stored (up to 255 bytes per segment, 1,024 bytes in all), and
// longer ones are refused when the reference is made, never when written.

#include "core/storage/atomic_object_writer.h"
#include "core/storage/embedded_object_storage.h"
#include "qt_printers.h"
#include "support/store/store_harness.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tc {
namespace {

using testing::waitFor;

// `times` counts pieces, not bytes: 127 times "é" is 127 UTF-16 units but 254 bytes in UTF-8. Zero
// gives an empty text.
QString repeated(const QString& piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Where the user may upload (the rules allow no other folder).
const QString kPrefix = QStringLiteral("users/U1/uploads/"); // 17 bytes

// One path with its expected lengths and outcome. The lengths are written out by hand and measured
// again in the test, so a miscounted row is noticed.
struct NameCase {
    const char* label;
    QString path;
    int longestSegmentBytes; // in UTF-8
    int pathBytes;           // in UTF-8; 0 where the case is about a segment
    bool accepted;           // by the reference, and then stored
    const char* why;         // part of the refusal's message
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

std::vector<NameCase> nameCases() {
    const QString a255 = repeated(QStringLiteral("a"), 255);
    // 3 folders of 255 bytes and the separators: 785 bytes before the name.
    const QString folders =
        kPrefix + a255 + QLatin1Char('/') + a255 + QLatin1Char('/') + a255 + QLatin1Char('/');
    // Builds a name directly in the upload folder. Only the last segment varies: 226 times "b"
    // plus ".wav" is 230 bytes, 63 times "😀" plus "abc" is 252 + 3 = 255.
    const auto name = [](const char* piece, int times, const char* tail) {
        return kPrefix + repeated(QString::fromUtf8(piece), times) + QString::fromUtf8(tail);
    };
    // Rows sit on both sides of a limit. With three-byte characters the next length after 255 is
    // 258, as 86 * 3. In the two path rows no segment is over 255 bytes, so the total alone
    // decides: 785 + 239 = 1024 passes, 785 + 240 = 1025 does not.
    return {
        {"ascii_230", name("b", 226, ".wav"), 230, 0, true, ""},
        {"ascii_254", name("b", 250, ".mp3"), 254, 0, true, ""},
        {"ascii_255", name("b", 251, ".wav"), 255, 0, true, ""},
        {"ascii_256", name("b", 252, ".wav"), 256, 0, false, "256 bytes long"},
        {"folder_255", kPrefix + a255 + QStringLiteral("/x.wav"), 255, 0, true, ""},
        {"folder_256", kPrefix + a255 + QStringLiteral("b/x.wav"), 256, 0, false, "256 bytes"},
        // é is 2 bytes, 音 3, 😀 4 (a surrogate pair in UTF-16).
        {"two_byte_255", name("é", 127, "a"), 255, 0, true, ""},
        {"two_byte_256", name("é", 128, ""), 256, 0, false, "256 bytes"},
        {"three_byte_255", name("音", 85, ""), 255, 0, true, ""},
        {"three_byte_258", name("音", 86, ""), 258, 0, false, "258 bytes"},
        {"four_byte_255", name("😀", 63, "abc"), 255, 0, true, ""},
        {"four_byte_256", name("😀", 64, ""), 256, 0, false, "256 bytes"},
        {"path_1024", folders + repeated(QStringLiteral("c"), 239), 255, 1024, true, ""},
        {"path_1025", folders + repeated(QStringLiteral("c"), 240), 255, 1025, false, "1024 bytes"},
    };
}

class ObjectNameLimits : public ::testing::TestWithParam<NameCase> {};

TEST_P(ObjectNameLimits, AcceptedNamesAreStoredAndLongerOnesRefusedUpFront) {
    const NameCase& c = GetParam();
    qsizetype longest = 0;
    for (const QString& segment : c.path.split(QLatin1Char('/'))) {
        // Measured in UTF-8 because QString::size counts UTF-16 units: 64 times "😀" is 128 units
        // but 256 bytes.
        longest = std::max(longest, segment.toUtf8().size());
    }
    ASSERT_EQ(longest, c.longestSegmentBytes) << "the case measures what it says";
    // Zero marks a row that makes no claim about the whole path.
    if (c.pathBytes > 0) {
        ASSERT_EQ(c.path.toUtf8().size(), c.pathBytes) << "the case measures what it says";
    }

    const Result<StorageReference> ref = StorageReference::parse(c.path);
    if (!c.accepted) {
        ASSERT_FALSE(ref.ok());
        EXPECT_EQ(ref.error().code, ErrorCode::InvalidArgument);
        EXPECT_TRUE(ref.error().message.contains(QString::fromLatin1(c.why)))
            << ref.error().message.toStdString();
        // A refused name ends here, before a storage is even opened: without a reference there is
        // nothing to pass to putData.
        return;
    }
    ASSERT_TRUE(ref.ok()) << ref.error().message.toStdString();

    // Declared before the storage so that the folder outlives it.
    QTemporaryDir dir;
    auto storage = EmbeddedObjectStorage::open(
        dir.path(), [] { return std::optional<QString>(QStringLiteral("U1")); });
    ASSERT_TRUE(storage.ok());
    // The path itself serves as content, so each row stores different bytes and reading them back
    // shows that the object is the right one.
    const QByteArray content = c.path.toUtf8();
    auto task = (*storage)->putData(*ref, content, {QStringLiteral("audio/mpeg")});
    ASSERT_TRUE(waitFor([&] { return task->isEnded(); }, 20000));
    // The text after << is evaluated only when the check fails, so a successful upload never
    // reaches into its empty error.
    ASSERT_EQ(task->snapshot().state, UploadState::Success)
        << task->snapshot().error->toString().toStdString();
    // Opening the object by its local path shows that the file system took the name, not just that
    // the upload reported success.
    QFile object((*storage)->localPath(*ref));
    ASSERT_TRUE(object.open(QIODevice::ReadOnly)) << object.errorString().toStdString();
    EXPECT_EQ(object.readAll(), content);

    std::optional<Result<ObjectMetadata>> metadata;
    QObject context;
    (*storage)->getMetadata(*ref, &context, [&](Result<ObjectMetadata> m) { metadata = m; });
    ASSERT_TRUE(waitFor([&] { return metadata.has_value(); }));
    ASSERT_TRUE(metadata->ok());
    // Both sizes are in bytes; for the non-ASCII rows the character count would be smaller.
    EXPECT_EQ((*metadata)->size, content.size());

    // Hidden files are included because the filter would otherwise pass over names that start with
    // a dot. The walk covers the whole folder, so a partial file left at any depth fails the test.
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        EXPECT_FALSE(storage_detail::isPartialFileName(QFileInfo(it.next()).fileName()));
    }
}

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table,
                         ObjectNameLimits,
                         ::testing::ValuesIn(nameCases()),
                         [](const auto& param) { return std::string(param.param.label); });

} // namespace
} // namespace tc
