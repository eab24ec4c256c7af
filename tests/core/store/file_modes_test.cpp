// The modes of the files the store makes or finds.

#include "core/store/embedded_document_store.h"
#include "support/store/file_modes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tc::testing {
namespace {

QString q(const char* text) {
    return QString::fromUtf8(text);
}

TEST(StoreFileModes, AreTheUsersAloneWhateverTheUmask) {
    const UmaskScope umask(022);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(q("tunecrate.db"));
    const auto uid = [] { return std::optional<QString>(q("alice")); };
    {
        auto store = EmbeddedDocumentStore::open(path, uid);
        ASSERT_TRUE(store);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            EXPECT_EQ(modeOf(path + q(suffix)), 0600) << suffix;
        }
        // Left readable by others (by older versions): tightened at the next
        // opening, including the journal files another connection holds.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            setMode(path + q(suffix), 0644);
        }
        auto second = EmbeddedDocumentStore::open(path, uid);
        ASSERT_TRUE(second);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            EXPECT_EQ(modeOf(path + q(suffix)), 0600) << suffix;
        }
    }
}

} // namespace
} // namespace tc::testing
