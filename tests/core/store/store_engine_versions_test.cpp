// Versions of documents known from another store, stored with their own
// times (a local cache's use of the engine): they answer reads and indexed
// queries with those times, a forgotten one leaves every index, work of the
// caller's tables shares the transaction, and all of it is there after a
// reopen.

#include "core/store/store_engine.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace tc {
namespace {

QString q(const char* text) {
    return QString::fromUtf8(text);
}

ValueMap track(const char* playlist, double order) {
    return {{q("playlist_ref"), DocumentReference(q(playlist))},
            {q("is_deleted"), false},
            {q("read_allowed"), ValueList{Value(q("u1"))}},
            {q("order"), order}};
}

Query playlistTracks(const char* playlist) {
    return Query(CollectionReference(q("tracks")))
        .whereEqualTo(q("playlist_ref"), DocumentReference(q(playlist)))
        .whereEqualTo(q("is_deleted"), false)
        .whereArrayContains(q("read_allowed"), q("u1"))
        .orderBy(q("order"));
}

QStringList paths(StoreEngine& engine, const Query& query) {
    auto result = engine.runQuery(query, std::nullopt);
    if (!result)
        return {q("<error>")};
    QStringList out;
    for (const DocumentSnapshot& doc : result->documents)
        out << doc.reference.path();
    return out;
}

std::unique_ptr<StoreEngine> open(const QString& path) {
    auto engine = StoreEngine::open(path);
    EXPECT_TRUE(engine);
    if (!engine)
        return nullptr;
    (*engine)->setEnforceRules(false);
    return std::move(engine).value();
}

TEST(StoreEngineVersions, KeepTheirTimesLeaveTheIndexesWhenForgottenAndSurviveAReopen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(q("cache.db"));
    const Timestamp created = Timestamp::fromMicroseconds(1'700'000'000'000'000);
    const Timestamp updated = Timestamp::fromMicroseconds(1'700'000'100'000'000);
    {
        auto engine = open(path);
        ASSERT_TRUE(engine);
        std::vector<DocumentChange> changes;
        ASSERT_TRUE(engine->putVersions(
            {{DocumentReference(q("tracks/a")), track("playlists/p", 2), created, updated},
             {DocumentReference(q("tracks/b")), track("playlists/p", 1), created, updated}},
            &changes));
        EXPECT_EQ(changes.size(), 2u);
        EXPECT_EQ(paths(*engine, playlistTracks("playlists/p")),
                  (QStringList{q("tracks/b"), q("tracks/a")}));
        auto a = engine->getDocument(DocumentReference(q("tracks/a")), std::nullopt);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->createTime, created);
        EXPECT_EQ(a->updateTime, updated);

        // The same version again changes nothing; a moved track leaves the
        // old playlist's index range; a forgotten one leaves every index.
        ASSERT_TRUE(engine->putVersions(
            {{DocumentReference(q("tracks/a")), track("playlists/p", 2), created, updated}},
            &changes));
        EXPECT_TRUE(changes.empty());
        ASSERT_TRUE(engine->putVersions(
            {{DocumentReference(q("tracks/a")), track("playlists/other", 2), created, updated},
             {DocumentReference(q("tracks/b")), std::nullopt, {}, {}}},
            &changes));
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_TRUE(changes[1].after.isEmpty());
        EXPECT_EQ(paths(*engine, playlistTracks("playlists/p")), QStringList{});
        EXPECT_EQ(paths(*engine, playlistTracks("playlists/other")), QStringList{q("tracks/a")});
        EXPECT_EQ(engine->getDocument(DocumentReference(q("tracks/b")), std::nullopt).error().code,
                  ErrorCode::NotFound);

        // A failure of the caller's work takes the versions back with it.
        const Status failed = engine->putVersions(
            {{DocumentReference(q("tracks/c")), track("playlists/p", 3), created, updated}},
            nullptr,
            [](sqlite3*) -> Status {
                return Error{ErrorCode::Internal, q("no")};
            });
        EXPECT_FALSE(failed);
        EXPECT_EQ(paths(*engine, playlistTracks("playlists/p")), QStringList{});
    }
    auto reopened = open(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(paths(*reopened, playlistTracks("playlists/other")), QStringList{q("tracks/a")});
    auto a = reopened->getDocument(DocumentReference(q("tracks/a")), std::nullopt);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->updateTime, updated);
}

} // namespace
} // namespace tc
