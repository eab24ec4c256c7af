/*
 * Follows a peak summary from an audio file's content key through store() into a folder and back
 * through load(). Each test gets its own temporary directory, and the cache works in a subfolder
 * that the fixture names but does not create. The remaining tests cover damaged files and keys
 * that must not become file names.
 */
#include "core/waveform/waveform_cache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tc {
namespace {

// 0.2 s of constant level. Each call gives an equal summary, so a loaded one can be compared with
// a fresh one.
PeakSummary someSummary() {
    PeakSummaryBuilder builder;
    std::vector<float> audio(8820 * 2, 0.5f);
    builder.addFloat(audio.data(), 8820, 2, 44100);
    return builder.finish();
}

// A failed stat gives 0, so a missing path fails the permission checks.
unsigned mode(const QString& path) {
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777u : 0u;
}

class WaveformCacheTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return QDir(dir.path()).filePath(QStringLiteral("waveforms")); }
    // EXPECT is used because gtest's ASSERT macros need a function returning void. `out` is
    // flushed and closed on return, before the key is computed.
    QString file(const QString& name, const QByteArray& content) const {
        const QString path = QDir(dir.path()).filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return path;
    }
};

TEST_F(WaveformCacheTest, ASummaryStoredIsFoundByANewCacheOnTheSameFolder) {
    const auto key = WaveformCache::keyOfFile(file(QStringLiteral("a.wav"), "RIFF audio"));
    ASSERT_TRUE(key);
    // The storing cache is destroyed before a second one loads, so the hit cannot depend on the
    // first object.
    ASSERT_TRUE(WaveformCache(folder()).store(*key, someSummary()));
    const auto loaded = WaveformCache(folder()).load(*key);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, someSummary());
    // Private to the user.
    EXPECT_EQ(mode(folder()), 0700u);
    EXPECT_EQ(mode(QDir(folder()).filePath(*key + QStringLiteral(".peaks"))), 0600u);
}

TEST_F(WaveformCacheTest, TheKeyFollowsTheContentNotTheName) {
    const auto a = WaveformCache::keyOfFile(file(QStringLiteral("a.wav"), "same"));
    const auto b = WaveformCache::keyOfFile(file(QStringLiteral("b.mp3"), "same"));
    const auto c = WaveformCache::keyOfFile(file(QStringLiteral("c.wav"), "other"));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
    EXPECT_EQ(a->size(), 64);
    const auto missing =
        WaveformCache::keyOfFile(QDir(dir.path()).filePath(QStringLiteral("none")));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
}

TEST_F(WaveformCacheTest, ADamagedFileCountsAsMissingAndIsRemoved) {
    const auto key = WaveformCache::keyOfFile(file(QStringLiteral("a.wav"), "x"));
    ASSERT_TRUE(key);
    WaveformCache cache(folder());
    ASSERT_TRUE(cache.store(*key, someSummary()));
    const QString stored = QDir(folder()).filePath(*key + QStringLiteral(".peaks"));
    QFile damaged(stored);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    // Half a file no longer decodes, and load() must report a miss and delete it.
    damaged.resize(damaged.size() / 2);
    damaged.close();
    EXPECT_FALSE(cache.load(*key).has_value());
    EXPECT_FALSE(QFile::exists(stored));
}

TEST_F(WaveformCacheTest, OnlyContentKeysNameFiles) {
    WaveformCache cache(folder());
    // The last key has the right length of 64, but "g" is not a hex digit, so checking the length
    // alone would let it through.
    for (const QString& key : {QStringLiteral("../escape"),
                               QStringLiteral(""),
                               QStringLiteral("ABCDEF"),
                               QString(64, QLatin1Char('g'))}) {
        EXPECT_FALSE(cache.store(key, someSummary())) << key.toStdString();
        EXPECT_FALSE(cache.load(key).has_value()) << key.toStdString();
    }
    // From the cache folder, "../escape" would land here, one level up.
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("escape.peaks"))));
}

} // namespace
} // namespace tc
