// Everything under the storage folder is the account's alone: folders 0700,
// files 0600 (objects, the metadata database and its -wal and -shm), whatever
// the umask; what an earlier version left open is tightened at open.

#include "core/storage/embedded_object_storage.h"
#include "qt_printers.h"
#include "support/store/store_harness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tc {
namespace {

using testing::waitFor;

// The permission bits of `path` (not following a final symbolic link), or
// -1 when it does not exist.
int modeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return static_cast<int>(info.st_mode & 07777);
}

void setMode(const QString& path, int mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0)
        << path.toStdString();
}

// Sets the process's umask for its lifetime.
class ScopedUmask {
public:
    explicit ScopedUmask(int mask) : m_saved(::umask(static_cast<mode_t>(mask))) {}
    ~ScopedUmask() { ::umask(m_saved); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_saved;
};

// Runs each test under a umask of its parameter and restores the old one.
class StorageModes : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // <tmp>/data/storage: the data folder does not exist yet either.
    QString root() const { return m_dir.filePath(QStringLiteral("data/storage")); }

    std::unique_ptr<EmbeddedObjectStorage> open() {
        auto storage = EmbeddedObjectStorage::open(
            root(), [] { return std::optional<QString>(QStringLiteral("U1")); });
        EXPECT_TRUE(storage.ok()) << storage.error().toString().toStdString();
        return storage.ok() ? std::move(storage).value() : nullptr;
    }

    static void put(EmbeddedObjectStorage& storage, const QString& path) {
        auto task = storage.putData(
            StorageReference::parse(path).value(), "ID3", {QStringLiteral("audio/mpeg")});
        ASSERT_TRUE(waitFor([&] { return task->isEnded(); }, 20000));
        ASSERT_EQ(task->snapshot().state, UploadState::Success);
    }

    QTemporaryDir m_dir;
    ScopedUmask m_umask{GetParam()};
};

TEST_P(StorageModes, NewFoldersAndFilesAreTheAccountsAlone) {
    auto storage = open();
    ASSERT_TRUE(storage);
    put(*storage, QStringLiteral("users/U1/uploads/1_0.wav"));
    put(*storage, QStringLiteral("users/U1/uploads/deep/er/2_0.mp3"));

    const QString r = root();
    for (const QString& folder : {m_dir.filePath(QStringLiteral("data")),
                                  r,
                                  r + QStringLiteral("/users"),
                                  r + QStringLiteral("/users/U1"),
                                  r + QStringLiteral("/users/U1/uploads"),
                                  r + QStringLiteral("/users/U1/uploads/deep"),
                                  r + QStringLiteral("/users/U1/uploads/deep/er")}) {
        EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString();
    }
    // The -wal and -shm files exist while the storage is open after a write.
    for (const QString& file : {r + QStringLiteral("/users/U1/uploads/1_0.wav"),
                                r + QStringLiteral("/users/U1/uploads/deep/er/2_0.mp3"),
                                r + QStringLiteral("/.metadata.db"),
                                r + QStringLiteral("/.metadata.db-wal"),
                                r + QStringLiteral("/.metadata.db-shm")}) {
        EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
    }
}

TEST_P(StorageModes, OpeningTightensWhatAnEarlierVersionLeftOpen) {
    open().reset();
    // The loose tree is made as an earlier version under umask 022 made it.
    std::optional<ScopedUmask> earlier(std::in_place, 022);
    const QString r = root();
    const QString object = r + QStringLiteral("/users/U1/uploads/1_0.wav");
    const QString db = r + QStringLiteral("/.metadata.db");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(object).path()));
    {
        QFile file(object);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ID3");
    }
    // Another connection keeps the database's -wal and -shm in place.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(db).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS t(x);"
                           "INSERT INTO t VALUES(1);",
                           nullptr,
                           nullptr,
                           nullptr),
              SQLITE_OK);
    // A file outside the storage, linked from inside: left alone.
    const QString outside = m_dir.filePath(QStringLiteral("outside.txt"));
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    setMode(outside, 0644);
    ASSERT_TRUE(QFile::link(outside, r + QStringLiteral("/users/link.txt")));

    const QStringList folders{r,
                              r + QStringLiteral("/users"),
                              r + QStringLiteral("/users/U1"),
                              r + QStringLiteral("/users/U1/uploads")};
    const QStringList files{object, db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm")};
    for (const QString& folder : folders) {
        setMode(folder, 0755);
    }
    for (const QString& file : files) {
        setMode(file, 0644);
    }
    earlier.reset();

    auto storage = open();
    ASSERT_TRUE(storage);
    for (const QString& folder : folders) {
        EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString();
    }
    for (const QString& file : files) {
        EXPECT_EQ(modeOf(file), 0600) << file.toStdString();
    }
    EXPECT_EQ(modeOf(outside), 0644);
    sqlite3_close(other);
}

INSTANTIATE_TEST_SUITE_P(Umasks,
                         StorageModes,
                         ::testing::Values(022, 0, 027, 0277),
                         [](const auto& param) {
                             const int mask = param.param;
                             return "umask_0" + std::to_string(mask / 64) +
                                    std::to_string(mask / 8 % 8) + std::to_string(mask % 8);
                         });

} // namespace
} // namespace tc
