#include "core/records/record_queries.h"
#include "core/records/reorder_tracks.h"
#include "store_fixture.h"
#include "support/store/store_case_library.h"

#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

// Reordering a playlist on the embedded store: the tracks are read as the
// reorder dialog reads them, moved, committed, and read back from a store
// opened again with cold caches.

namespace tc {
namespace {

using records_test::waitFor;

const DocumentReference kPlaylist(QStringLiteral("playlists/P1"));

DocumentReference track(const QString& id) {
    return TracksRecord::collection().document(id);
}

// A track of `owner`'s in P1 that only `owner` reads and writes.
ValueMap trackData(const QString& owner, double order, bool deleted = false) {
    // Orders are given as doubles, which lets a test tell a seeded value from a rewritten one by
    // its type.
    ValueMap data =
        createTracksRecordData({.playlistRef = kPlaylist,
                                .order = order,
                                .ownerRef = DocumentReference(QStringLiteral("users/") + owner),
                                .trackName = QStringLiteral("Take"),
                                .isDeleted = deleted});
    data.insert(QStringLiteral("read_allowed"), Value::fromStringList({owner}));
    data.insert(QStringLiteral("write_allowed"), Value::fromStringList({owner}));
    // The store fills this in when the track is written. If a reorder touched it as well, the
    // comparison with the earlier data would fail.
    data.insert(QStringLiteral("updated_at"), Value::serverTimestamp());
    return data;
}

// The reorder dialog's query: U1's tracks of P1 that are not deleted.
Query tracksOfPlaylist(Query query) {
    // The sort matters to the move itself: a position in this list is the index that reorderTracks
    // is given.
    return query.whereEqualTo(QStringLiteral("playlist_ref"), kPlaylist)
        .whereEqualTo(QStringLiteral("is_deleted"), false)
        .whereArrayContains(QStringLiteral("read_allowed"), QStringLiteral("U1"))
        .orderBy(QStringLiteral("order"));
}

// A store on a file of its own that can be opened again, and a signed-in uid
// that can change.
class ReorderStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        reopen();
        // P1, which U1 and U2 may both write (U2 adds a track of their own).
        WriteBatch playlist;
        testing::library::addPlaylist(playlist,
                                      kPlaylist.path(),
                                      QStringLiteral("U1"),
                                      {QStringLiteral("U1"), QStringLiteral("U2")});
        write(std::move(playlist));
    }
    void TearDown() override {
        m_context.reset();
        m_store.reset();
    }

    void reopen() {
        // The old store is destroyed before the same file is opened again, so what is read
        // afterwards comes from the file and not from memory. The directory and the uid are kept.
        m_context.reset();
        m_store.reset();
        // The callback holds its own share of the uid object and reads it under the lock each time
        // it is asked. A later signIn therefore works without reopening, and the store may ask
        // from another thread.
        auto opened =
            EmbeddedDocumentStore::open(m_dir.filePath(QStringLiteral("t.db")), [uid = m_uid] {
                QMutexLocker lock(&uid->mutex);
                return uid->value;
            });
        ASSERT_TRUE(opened.ok()) << opened.error().toString().toStdString();
        m_store = std::move(opened).value();
        m_context = std::make_unique<QObject>();
    }

    void signIn(const QString& uid) {
        QMutexLocker lock(&m_uid->mutex);
        m_uid->value = uid;
    }

    // Commits a batch of one document as the signed-in user, so call signIn first when the owner
    // is someone else.
    void seed(const QString& id, ValueMap data) {
        WriteBatch batch;
        batch.set(track(id), std::move(data));
        write(std::move(batch));
    }

    void write(WriteBatch batch) {
        std::optional<Status> done;
        m_store->commit(std::move(batch), m_context.get(), [&](Status s) { done = std::move(s); });
        // The callback writes to a local of this method, so the answer has to be awaited before
        // returning.
        ASSERT_TRUE(waitFor([&] { return done.has_value(); }));
        ASSERT_TRUE(done->ok()) << done->error().toString().toStdString();
    }

    std::vector<TracksRecord> readList() {
        std::optional<Result<std::vector<TracksRecord>>> got;
        queryTracksRecordOnce(
            *m_store, tracksOfPlaylist, m_context.get(), [&](auto r) { got = std::move(r); });
        EXPECT_TRUE(waitFor([&] { return got.has_value(); }));
        // A timeout or a failed query gives an empty list. The optional is tested first because it
        // must hold a result before that result can be asked whether it succeeded.
        if (!got || !*got)
            return {};
        return got->value();
    }

    // Returns the status instead of asserting on it, so a test can expect a refusal. A missing
    // answer becomes an Unknown error, which differs from the PermissionDenied a refused batch
    // gives.
    Status reorder(std::vector<TracksRecord> tracks, int oldIndex, int newIndex) {
        std::optional<Status> done;
        reorderTracks(
            *m_store, std::move(tracks), oldIndex, newIndex, m_context.get(), [&](Status s) {
                done = std::move(s);
            });
        if (!waitFor([&] { return done.has_value(); }))
            return Error{ErrorCode::Unknown, QStringLiteral("no answer")};
        return *done;
    }

    // Every track's stored data by id, as the signed-in user reads it, or an
    // empty map when a read fails.
    std::map<QString, ValueMap> stored(const QStringList& ids) {
        std::map<QString, ValueMap> out;
        for (const QString& id : ids) {
            std::optional<Result<DocumentSnapshot>> got;
            m_store->getDocument(track(id), m_context.get(), [&](auto s) { got = std::move(s); });
            EXPECT_TRUE(waitFor([&] { return got.has_value(); }));
            // An id whose read fails gets no entry, so at() on the returned map throws for it.
            if (got && *got)
                out[id] = (*got)->data;
        }
        return out;
    }

private:
    struct Uid {
        QMutex mutex;
        std::optional<QString> value = QStringLiteral("U1");
    };
    std::shared_ptr<Uid> m_uid = std::make_shared<Uid>();
    // Declared before the store, so it is destroyed after it and the directory is removed only
    // once the database is closed.
    QTemporaryDir m_dir;
    std::unique_ptr<EmbeddedDocumentStore> m_store;
    std::unique_ptr<QObject> m_context;
};

QStringList idsOf(const std::vector<TracksRecord>& tracks) {
    QStringList ids;
    for (const TracksRecord& t : tracks)
        ids << t.reference().id();
    return ids;
}

struct ReorderCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    // The listed tracks' stored orders, by id; listed by order.
    std::vector<std::pair<const char*, double>> tracks;
    // Position of the moved track in the list as it was read, from 0.
    int oldIndex;
    // The gap to drop into, counted before the track is taken out, from 0 to the list's size. A
    // move down therefore lands one place lower: in a, b, c, d, moving 1 to 3 leaves a, c, d and
    // inserts b at 2, giving a, c, b, d. With 1 to 2 nothing moves.
    int newIndex;
    std::vector<const char*> expected;
};

// Orders as a playlist collects them: new uploads at -10, moved-in tracks at
// their move time in seconds, earlier reorders at multiples of 10.
const ReorderCase kCases[] = {
    {"FirstToLast", {{"a", -10.0}, {"b", 20.0}, {"c", 1765800000.0}}, 0, 3, {"b", "c", "a"}},
    {"LastToTop", {{"a", 0.0}, {"b", 10.0}, {"c", 20.0}}, 2, 0, {"c", "a", "b"}},
    {"InPlace", {{"a", -10.0}, {"b", 5.5}, {"c", 7.0}}, 1, 1, {"a", "b", "c"}},
    {"DropJustBelowItself", {{"a", 0.0}, {"b", 10.0}, {"c", 20.0}}, 1, 2, {"a", "b", "c"}},
    {"MiddleDown", {{"a", 0.0}, {"b", 10.0}, {"c", 20.0}, {"d", 30.0}}, 1, 3, {"a", "c", "b", "d"}},
    {"OneTrack", {{"a", 1765800000.0}}, 0, 1, {"a"}},
};

// The parameter interface is added here and not to ReorderStore, so plain TEST_F tests can use
// that fixture too.
class ReorderTracks : public ReorderStore, public ::testing::WithParamInterface<ReorderCase> {};

TEST_P(ReorderTracks, WritesTenStepIntegerOrdersForTheNewSequenceOnly) {
    const ReorderCase& c = GetParam();
    QStringList ids;
    for (const auto& [id, order] : c.tracks) {
        ids << QString::fromUtf8(id);
        seed(ids.last(), trackData(QStringLiteral("U1"), order));
    }
    QStringList expected;
    for (const char* id : c.expected)
        expected << QString::fromUtf8(id);
    // Not listed: a deleted track of the playlist and another user's track.
    seed(QStringLiteral("deleted"), trackData(QStringLiteral("U1"), 15.0, true));
    // Only U2 may write this track, so the user is switched for the seeding and switched back
    // before the list is read.
    signIn(QStringLiteral("U2"));
    seed(QStringLiteral("foreign"), trackData(QStringLiteral("U2"), 25.0));
    signIn(QStringLiteral("U1"));

    const std::vector<TracksRecord> listed = readList();
    // Confirms that the cases list their tracks by ascending order, since both indices depend on
    // it.
    ASSERT_EQ(idsOf(listed), ids);
    // Taken after the seeding, when the store has already filled in the "updated_at" values.
    const std::map<QString, ValueMap> before = stored(ids);

    const Status done = reorder(listed, c.oldIndex, c.newIndex);
    ASSERT_TRUE(done.ok()) << done.error().toString().toStdString();

    reopen();
    EXPECT_EQ(idsOf(readList()), expected);
    const std::map<QString, ValueMap> after = stored(ids);
    for (int i = 0; i < expected.size(); ++i) {
        const QString& id = expected[i];
        const Value order = after.at(id).value(QStringLiteral("order"));
        // The type shows that the order was rewritten even where the number stays the same, as for
        // "a" in MiddleDown, which goes from 0.0 to 0.
        EXPECT_TRUE(order.is(Value::Type::Integer)) << order.debugString().toStdString();
        // In FirstToLast, b, c and a end up at 0, 10 and 20, whatever their orders were before.
        EXPECT_EQ(order.toInteger(), i * 10) << id.toStdString();
        // Nothing but the order changed ("updated_at" included).
        ValueMap rest = after.at(id);
        // Puts the old order back, so that any remaining difference is a field the reorder should
        // have left alone.
        rest.insert(QStringLiteral("order"), before.at(id).value(QStringLiteral("order")));
        EXPECT_EQ(rest, before.at(id)) << id.toStdString();
    }

    EXPECT_EQ(stored({QStringLiteral("deleted")})
                  .at(QStringLiteral("deleted"))
                  .value(QStringLiteral("order")),
              Value(15.0));
    // U1 can't read this track, so the check has to be made as U2.
    signIn(QStringLiteral("U2"));
    EXPECT_EQ(stored({QStringLiteral("foreign")})
                  .at(QStringLiteral("foreign"))
                  .value(QStringLiteral("order")),
              Value(25.0));
}

// Uses the case's name in place of a number, giving names that end in "/FirstToLast".
INSTANTIATE_TEST_SUITE_P(Moves, ReorderTracks, ::testing::ValuesIn(kCases), [](const auto& param) {
    return std::string(param.param.name);
});

TEST_F(ReorderStore, AFailedCommitChangesNoTrack) {
    seed(QStringLiteral("a"), trackData(QStringLiteral("U1"), -10.0));
    seed(QStringLiteral("b"), trackData(QStringLiteral("U1"), 3.0));
    seed(QStringLiteral("c"), trackData(QStringLiteral("U1"), 4.0));
    // U1 may read "c" but no longer write it: the whole batch is refused.
    WriteBatch readOnly;
    // An update changes just this field, so "read_allowed" still names U1 and "c" stays in the
    // list. The write itself passes because U1 is still in "write_allowed" when it is made.
    readOnly.update(track(QStringLiteral("c")),
                    {{QStringLiteral("write_allowed"), Value(ValueList{})}});
    write(std::move(readOnly));
    const QStringList ids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const std::vector<TracksRecord> listed = readList();
    ASSERT_EQ(idsOf(listed), ids);
    const std::map<QString, ValueMap> before = stored(ids);

    // Moving "a" to the end gives all three tracks new orders, of which only the one for "c" is
    // forbidden.
    const Status done = reorder(listed, 0, 3);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().code, ErrorCode::PermissionDenied);

    reopen();
    EXPECT_EQ(idsOf(readList()), ids);
    // Equal data for "a" and "b" shows that the batch was not applied in part.
    EXPECT_EQ(stored(ids), before);
}

TEST_F(ReorderStore, AnEmptyListWritesNothingAndSucceeds) {
    // An ok status also proves that the callback is called when there is nothing to write, as
    // silence would come back as an Unknown error.
    EXPECT_TRUE(reorder({}, 0, 0).ok());
    EXPECT_TRUE(readList().empty());
}

} // namespace
} // namespace tc
