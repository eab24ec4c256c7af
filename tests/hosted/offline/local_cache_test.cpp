// The copy on this machine alone (no service): a write whose server
// timestamps the echo had to guess keeps showing that guess, whatever makes
// the cache show the document again (the service's version arriving
// before the commit's answer, a restart, the answer itself), until the
// service's own times replace it. A view that changed its guess would deliver the write again.

#include "hosted/offline/local_cache.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace tc::hosted::offline {
namespace {

const QString kDatabase = QStringLiteral("projects/p/databases/(default)");
const DocumentReference kTrack(QStringLiteral("tracks/t1"));

QString q(const char* text) {
    return QString::fromUtf8(text);
}

// The service's version of the track as it stored the write: updated at
// `updated`, its server timestamps `stamped` (the emulator's differ from the
// update time).
StoreEngine::Version serviceVersion(Timestamp stamped, Timestamp updated) {
    return {kTrack,
            ValueMap{{q("track_name"), q("Take 1")},
                     {q("created_at"), stamped},
                     {q("updated_at"), stamped}},
            updated,
            updated};
}

const Timestamp kUpdated =
    Timestamp::fromMicroseconds(Timestamp::now().microseconds() + 60'000'000);
const Timestamp kStamped = Timestamp::fromMicroseconds(kUpdated.microseconds() - 9'000);

struct WhilePending {
    const char* name;
    // Makes the cache show the pending track again; may reopen the file.
    std::function<void(std::unique_ptr<LocalCache>&, const QString& file)> happen;
    // Whether the service's version arrived before the commit's answer.
    bool versionFirst;
};

class EchoedServerTimes : public ::testing::TestWithParam<WhilePending> {};

TEST_P(EchoedServerTimes, StayAsGuessedUntilTheServiceShowsItsOwn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(q("cache.db"));
    auto opened = LocalCache::open(file, kDatabase);
    ASSERT_TRUE(opened) << opened.error().message.toStdString();
    std::unique_ptr<LocalCache> cache = std::move(opened).value();

    std::vector<DocumentChange> changes;
    ASSERT_TRUE(cache->commit({{WriteBatch::Write::Kind::Set,
                                kTrack,
                                {{q("track_name"), q("Take 1")},
                                 {q("created_at"), Value::serverTimestamp()},
                                 {q("updated_at"), Value::serverTimestamp()}}}},
                              &changes));
    ASSERT_EQ(changes.size(), 1u);
    const Value guess = changes.front().after.value(q("created_at"));
    ASSERT_TRUE(guess.is(Value::Type::Timestamp));
    const auto createdAt = [&] {
        auto shown = cache->get(kTrack);
        return shown ? shown->data.value(q("created_at")) : Value();
    };

    GetParam().happen(cache, file);
    ASSERT_TRUE(cache->get(kTrack));
    EXPECT_TRUE(cache->get(kTrack)->hasPendingWrites);
    EXPECT_EQ(createdAt(), guess) << "the echo's guess, while the write waits";

    // The commit's answer: the update time alone.
    std::vector<DocumentReference> refetch;
    ASSERT_TRUE(cache->confirm({{kTrack.path(), kUpdated}}, &changes, &refetch));
    EXPECT_FALSE(cache->get(kTrack)->hasPendingWrites);
    if (GetParam().versionFirst) {
        EXPECT_EQ(createdAt(), Value(kStamped));
        EXPECT_TRUE(refetch.empty());
        return;
    }
    EXPECT_EQ(createdAt(), guess) << "no second guess before the service's times are read";
    ASSERT_EQ(refetch.size(), 1u);
    EXPECT_EQ(refetch.front(), kTrack);
    ASSERT_TRUE(cache->putServerVersions({serviceVersion(kStamped, kUpdated)}, &changes));
    EXPECT_EQ(createdAt(), Value(kStamped));
}

INSTANTIATE_TEST_SUITE_P(
    Cache,
    EchoedServerTimes,
    ::testing::Values(
        WhilePending{"AnswerFirst", [](std::unique_ptr<LocalCache>&, const QString&) {}, false},
        // The live stream delivers the service's version before the commit's
        // answer arrives.
        WhilePending{"VersionFirst",
                     [](std::unique_ptr<LocalCache>& cache, const QString&) {
                         std::vector<DocumentChange> changes;
                         ASSERT_TRUE(cache->putServerVersions({serviceVersion(kStamped, kUpdated)},
                                                              &changes));
                     },
                     true},
        // The app quits and starts again before the service answers.
        WhilePending{"Restart",
                     [](std::unique_ptr<LocalCache>& cache, const QString& file) {
                         cache.reset();
                         auto reopened = LocalCache::open(file, kDatabase);
                         ASSERT_TRUE(reopened);
                         cache = std::move(reopened).value();
                     },
                     false},
        WhilePending{"RestartThenVersion",
                     [](std::unique_ptr<LocalCache>& cache, const QString& file) {
                         cache.reset();
                         auto reopened = LocalCache::open(file, kDatabase);
                         ASSERT_TRUE(reopened);
                         cache = std::move(reopened).value();
                         std::vector<DocumentChange> changes;
                         ASSERT_TRUE(cache->putServerVersions({serviceVersion(kStamped, kUpdated)},
                                                              &changes));
                     },
                     true}),
    [](const ::testing::TestParamInfo<WhilePending>& row) { return std::string(row.param.name); });

} // namespace
} // namespace tc::hosted::offline
