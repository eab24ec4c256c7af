/*
 * Checks PreferencesStore, which loads a JSON object from a file when constructed, answers typed
 * reads from memory and saves with each change. Loading doesn't fail outright: loadState tells a
 * missing, corrupt or unreadable file from a loaded one, and the unusable ones give an empty
 * store. Reads distinguish an absent key (std::nullopt) from a value of another type
 * (ConversionError), and writes report through a Status. Tests of saving open a second store on
 * the same path, so that they see the file and not the first store's memory.
 */
#include "core/app/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tc {
namespace {

class PreferencesStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // The "config" folder isn't created by the fixture, so a test that saves without calling
    // writeFile also checks that the store makes the folder itself.
    QString path() const { return m_dir.filePath(QStringLiteral("config/preferences.json")); }

    void writeFile(const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Gives an empty array both for a missing file and for an empty one; tests that need to know
    // whether the file exists ask QFile::exists instead.
    QByteArray readFile() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

TEST_F(PreferencesStoreTest, MissingFileIsAnEmptyStore) {
    PreferencesStore store(path());
    EXPECT_EQ(store.loadState(), PreferencesStore::LoadState::Missing);
    EXPECT_TRUE(store.keys().isEmpty());
    EXPECT_EQ(store.getString(QStringLiteral("k")), std::nullopt);
    EXPECT_FALSE(QFile::exists(path())) << "opening must not create the file";
}

// Each typed read against each stored JSON value: the value, none for an
// absent key, or ConversionError for another type.
TEST_F(PreferencesStoreTest, TypedReadsTellAbsentFromWrongType) {
    // The number under "big" is 2^53 + 1, the first whole number that a double can't hold: read
    // through a double it would become 9007199254740992.
    writeFile(R"({"s": "text", "b": true, "i": 42, "big": 9007199254740993, "d": 1.5,
                 "l": ["a", "b"], "mixed": ["a", 1], "n": null, "o": {}})");
    PreferencesStore store(path());
    ASSERT_EQ(store.loadState(), PreferencesStore::LoadState::Loaded);

    EXPECT_EQ(store.getString(QStringLiteral("s")), QStringLiteral("text"));
    EXPECT_EQ(store.getBool(QStringLiteral("b")), true);
    EXPECT_EQ(store.getInt(QStringLiteral("i")), 42);
    EXPECT_EQ(store.getInt(QStringLiteral("big")), 9007199254740993LL) << "no rounding via double";
    EXPECT_EQ(store.getDouble(QStringLiteral("d")), 1.5);
    // A whole number may be read as a double, but not the reverse: getInt on 1.5 throws instead of
    // cutting it to 1.
    EXPECT_EQ(store.getDouble(QStringLiteral("i")), 42.0);
    EXPECT_EQ(store.getStringList(QStringLiteral("l")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // "S" differs from the stored "s" only in case, so keys must be matched exactly.
    for (const char* absent : {"missing", "S", ""}) {
        const QString key = QString::fromUtf8(absent);
        EXPECT_EQ(store.getString(key), std::nullopt);
        EXPECT_EQ(store.getBool(key), std::nullopt);
        EXPECT_EQ(store.getInt(key), std::nullopt);
        EXPECT_EQ(store.getDouble(key), std::nullopt);
        EXPECT_EQ(store.getStringList(key), std::nullopt);
    }

    const auto k = [](const char* s) { return QString::fromUtf8(s); };
    EXPECT_THROW(store.getString(k("b")), ConversionError);
    EXPECT_THROW(store.getString(k("i")), ConversionError);
    // A stored null counts as a value of the wrong type, not as an absent key, so callers have to
    // expect the exception here.
    EXPECT_THROW(store.getString(k("n")), ConversionError);
    EXPECT_THROW(store.getString(k("l")), ConversionError);
    EXPECT_THROW(store.getBool(k("s")), ConversionError);
    EXPECT_THROW(store.getBool(k("i")), ConversionError);
    EXPECT_THROW(store.getInt(k("d")), ConversionError) << "1.5 is not a whole number";
    EXPECT_THROW(store.getInt(k("s")), ConversionError);
    EXPECT_THROW(store.getInt(k("b")), ConversionError);
    EXPECT_THROW(store.getDouble(k("s")), ConversionError);
    EXPECT_THROW(store.getStringList(k("s")), ConversionError);
    // One element that isn't a string spoils the whole list; the store doesn't return just the
    // "a".
    EXPECT_THROW(store.getStringList(k("mixed")), ConversionError);
    EXPECT_THROW(store.getStringList(k("o")), ConversionError);
}

TEST_F(PreferencesStoreTest, WholeNumbersOfZeroAndOneReadAsInts) {
    // What counts is the value and not how it is written: 0.0 is whole and reads as 0, while 0.5
    // has a fraction. 1e300 is whole as well but far beyond the qint64 limit of about 9.2e18, so
    // it must throw instead of overflowing.
    writeFile(R"({"zero": 0, "one": 1, "zeroPointZero": 0.0, "half": 0.5, "huge": 1e300})");
    PreferencesStore store(path());
    EXPECT_EQ(store.getInt(QStringLiteral("zero")), 0);
    EXPECT_EQ(store.getInt(QStringLiteral("one")), 1);
    EXPECT_EQ(store.getInt(QStringLiteral("zeroPointZero")), 0);
    EXPECT_THROW(store.getInt(QStringLiteral("half")), ConversionError);
    EXPECT_THROW(store.getInt(QStringLiteral("huge")), ConversionError);
}

TEST_F(PreferencesStoreTest, WritesUpdateMemoryAndSurviveAReload) {
    {
        PreferencesStore store(path()); // folder does not exist yet
        ASSERT_TRUE(store.setString(QStringLiteral("s"), QStringLiteral("ä/ü")).ok());
        EXPECT_EQ(store.getString(QStringLiteral("s")), QStringLiteral("ä/ü"));
        ASSERT_TRUE(store.setBool(QStringLiteral("__theme_mode__"), true).ok());
        // The largest qint64, 9223372036854775807, has no exact double, so it survives only if it
        // is written and read as an integer.
        ASSERT_TRUE(store.setInt(QStringLiteral("i"), std::numeric_limits<qint64>::max()).ok());
        ASSERT_TRUE(store.setDouble(QStringLiteral("d"), -0.25).ok());
        ASSERT_TRUE(
            store.setStringList(QStringLiteral("l"), {QStringLiteral("x"), QString()}).ok());
        ASSERT_TRUE(store.setString(QStringLiteral("gone"), QStringLiteral("1")).ok());
        ASSERT_TRUE(store.remove(QStringLiteral("gone")).ok());
        ASSERT_TRUE(store.setString(QStringLiteral("s2"), QStringLiteral("a")).ok());
        // The new value replaces the string under the same key, and the reload below must find
        // only the boolean.
        ASSERT_TRUE(store.setBool(QStringLiteral("s2"), false).ok()) << "a key may change type";
    }
    // The first store is gone by now, so everything read from here on has been through the file.
    PreferencesStore reloaded(path());
    ASSERT_EQ(reloaded.loadState(), PreferencesStore::LoadState::Loaded);
    EXPECT_EQ(reloaded.getString(QStringLiteral("s")), QStringLiteral("ä/ü"));
    EXPECT_EQ(reloaded.getBool(QStringLiteral("__theme_mode__")), true);
    EXPECT_EQ(reloaded.getInt(QStringLiteral("i")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(reloaded.getDouble(QStringLiteral("d")), -0.25);
    EXPECT_EQ(reloaded.getStringList(QStringLiteral("l")),
              (QStringList{QStringLiteral("x"), QString()}));
    EXPECT_FALSE(reloaded.contains(QStringLiteral("gone")));
    EXPECT_EQ(reloaded.getBool(QStringLiteral("s2")), false);

    // The file is exactly one JSON object, and no temporary file is left over.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(readFile(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    // Eight keys would be too many and five too few: s, __theme_mode__, i, d, l and s2 remain,
    // since "gone" was removed and s2 was written twice under one key.
    EXPECT_EQ(doc.object().keys().size(), 6);
    // QDir::Hidden includes names that start with a dot, so a leftover temporary file of that kind
    // would show up too.
    EXPECT_EQ(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("preferences.json")});
}

TEST_F(PreferencesStoreTest, NonFiniteDoubleIsRefusedAndChangesNothing) {
    PreferencesStore store(path());
    // JSON has no notation for NaN or infinity. The value is refused before it reaches memory,
    // unlike a failed save, which keeps the new value.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        const Status status = store.setDouble(QStringLiteral("d"), bad);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().code, ErrorCode::InvalidArgument);
    }
    EXPECT_FALSE(store.contains(QStringLiteral("d")));
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(PreferencesStoreTest, RemovingAnAbsentKeyWritesNothing) {
    PreferencesStore store(path());
    // Removing a key that isn't there counts as success, and since nothing changed the file isn't
    // even created.
    EXPECT_TRUE(store.remove(QStringLiteral("nothing")).ok());
    EXPECT_FALSE(QFile::exists(path()));
}

// A file that cannot be used gives an empty store, is left untouched while
// nothing is written, and is replaced by the first write.
struct BrokenFileCase {
    const char* name;
    QByteArray content;
};

// Deriving from the plain fixture gives the parameterised test the same path and file helpers.
class PreferencesStoreBrokenFile : public PreferencesStoreTest,
                                   public ::testing::WithParamInterface<BrokenFileCase> {};

TEST_P(PreferencesStoreBrokenFile, GivesDefaultsUntilTheFirstWriteReplacesIt) {
    writeFile(GetParam().content);
    PreferencesStore store(path());
    EXPECT_EQ(store.loadState(), PreferencesStore::LoadState::Corrupt);
    EXPECT_TRUE(store.keys().isEmpty());
    EXPECT_EQ(store.getString(QStringLiteral("lk_CurrentSelectedPlaylistDocID")), std::nullopt);
    EXPECT_EQ(readFile(), GetParam().content) << "reading must not rewrite the file";

    ASSERT_TRUE(store.setBool(QStringLiteral("__theme_mode__"), true).ok());
    // Had the first write been added to the broken content instead of replacing it, this second
    // store would not report Loaded.
    PreferencesStore reloaded(path());
    EXPECT_EQ(reloaded.loadState(), PreferencesStore::LoadState::Loaded);
    EXPECT_EQ(reloaded.getBool(QStringLiteral("__theme_mode__")), true);
}

// An array or a string at the top level is valid JSON but can't hold keys, so it counts as
// corrupt, and so does an empty file, which is not the same as a missing one. The binary case
// passes its length of 10 (3 bytes and the 7 letters of "garbage") because it starts with a zero
// byte, where a plain C string would end.
INSTANTIATE_TEST_SUITE_P(
    Files,
    PreferencesStoreBrokenFile,
    ::testing::Values(BrokenFileCase{"Truncated", R"({"lk_CurrentSelectedPlaylistDocID": "P)"},
                      BrokenFileCase{"Empty", ""},
                      BrokenFileCase{"Binary", QByteArray("\x00\xff\x10garbage", 10)},
                      BrokenFileCase{"TopLevelArray", R"(["a", "b"])"},
                      BrokenFileCase{"TopLevelString", R"("text")"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PreferencesStoreTest, UnreadableFileGivesDefaults) {
    // A folder where the file should be cannot be read as a file (unlike file
    // permissions, this also holds when the tests run as root).
    ASSERT_TRUE(QDir().mkpath(path()));
    PreferencesStore store(path());
    // Something does exist at the path, so the state is neither Missing nor Corrupt, though the
    // store is just as empty.
    EXPECT_EQ(store.loadState(), PreferencesStore::LoadState::Unreadable);
    EXPECT_TRUE(store.keys().isEmpty());
}

TEST_F(PreferencesStoreTest, FailedWriteKeepsTheValueInMemoryAndReportsIt) {
    // The config folder's place is taken by a file, so nothing can be saved.
    QFile blocker(m_dir.filePath(QStringLiteral("config")));
    // With a file named "config" in place, the folder of the same name can't be created, and the
    // save fails even when the tests run as root.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PreferencesStore store(path());
    const Status status = store.setString(QStringLiteral("k"), QStringLiteral("v"));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, ErrorCode::Unavailable);
    // The message has to name the file, so that whoever reads it knows which path couldn't be
    // written.
    EXPECT_TRUE(status.error().message.contains(path()));
    // Memory is updated although the save failed, so the setting holds for this run and is lost at
    // the next unless a later write succeeds.
    EXPECT_EQ(store.getString(QStringLiteral("k")), QStringLiteral("v"));
}

} // namespace
} // namespace tc
