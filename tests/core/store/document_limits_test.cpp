// The embedded store's side of the document limits: the exact size limit,
// documents at the limits read back after a reopen, and the repair of a
// stored document that no longer decodes.

#include "core/store/document_codec.h"
#include "core/store/document_limits.h"
#include "core/store/embedded_document_store.h"
#include "core/store/rule_fields.h"
#include "support/store/store_harness.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sqlite3.h>

namespace tc::testing {
namespace {

QString q(const char* text) {
    return QString::fromUtf8(text);
}

ValueList strings(std::initializer_list<const char*> items) {
    ValueList list;
    for (const char* item : items) {
        list.emplace_back(q(item));
    }
    return list;
}

// A value whose contents reach `levels` levels below it.
Value deeper(int levels) {
    // The maps are built from the inside out: deeper(2) wraps 1 as {x2: 1} and then as {x1: {x2:
    // 1}}. With 0 levels the loop is skipped and the bare 1 comes back.
    Value value(1);
    for (int level = levels; level > 0; --level) {
        value = Value(ValueMap{{QStringLiteral("x%1").arg(level % 3), value}});
    }
    return value;
}

// A track of playlists/p; `editor` (the owner when none) last edited it.
ValueMap track(const char* owner,
               std::initializer_list<const char*> readers,
               std::initializer_list<const char*> writers,
               const char* editor = nullptr) {
    // A null editor makes updated_by the owner. The order is fixed at 1.0, so a test that puts two
    // tracks in one playlist and checks their order has to replace it.
    return {{q("owner_ref"), DocumentReference(q("users/") + q(owner))},
            {q("read_allowed"), strings(readers)},
            {q("write_allowed"), strings(writers)},
            {q("is_deleted"), false},
            {q("playlist_ref"), DocumentReference(q("playlists/p"))},
            {q("order"), 1.0},
            {q("track_name"), "Song"},
            {q("updated_by"), DocumentReference(q("users/") + q(editor ? editor : owner))}};
}

// The set and playlist that hold the tracks, alice's, shared with bob and
// carol (the rules make a track only in a playlist its maker may write).
void addContainers(WriteBatch& batch) {
    const ValueList everyone = strings({"alice", "bob", "carol"});
    batch.set(DocumentReference(q("sets/s")),
              {{q("owner_ref"), DocumentReference(q("users/alice"))},
               {q("read_allowed"), everyone},
               {q("write_allowed"), everyone},
               {q("is_deleted"), false},
               {q("set_name"), "Set"}});
    batch.set(DocumentReference(q("playlists/p")),
              {{q("owner_ref"), DocumentReference(q("users/alice"))},
               {q("read_allowed"), everyone},
               {q("write_allowed"), everyone},
               {q("is_deleted"), false},
               {q("set_ref"), DocumentReference(q("sets/s"))},
               {q("playlist_name"), "List"}});
}

Query tracksOf(const char* uid) {
    return Query(CollectionReference(q("tracks")))
        .whereEqualTo(q("playlist_ref"), DocumentReference(q("playlists/p")))
        .whereEqualTo(q("is_deleted"), false)
        .whereArrayContains(q("read_allowed"), q(uid))
        .orderBy(q("order"));
}

// Runs one statement straight on the file, past the store and its rules. A default blob is null
// and nothing is bound; otherwise the bytes go to ?1.
void rawSql(const QString& path, const QByteArray& sql, const QByteArray& blob = {}) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    if (!blob.isNull()) {
        // SQLITE_STATIC makes SQLite use the caller's bytes without a copy, so they must outlive
        // the step; blob refers to an argument that lives until this function returns.
        sqlite3_bind_blob(stmt, 1, blob.constData(), static_cast<int>(blob.size()), SQLITE_STATIC);
    }
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

class DocumentLimits : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(q("tunecrate.db"));
        reopen();
    }

    // Closes the store (if open) and opens the file again with cold caches.
    void reopen() {
        // The old store has to go first; assigning over it later would leave two stores on the
        // file for a while. The harness was attached to the object destroyed here, so it must be
        // attached to the new one.
        m_store.reset();
        auto store = EmbeddedDocumentStore::open(m_path, m_harness.uidProvider());
        ASSERT_TRUE(store) << store.error().toString().toStdString();
        m_store = std::move(store).value();
        m_harness.attach(m_store.get(), 0);
    }

    // Members are destroyed in reverse order, so the store closes its file before the harness and
    // the folder that holds the file go away.
    QTemporaryDir m_dir;
    QString m_path;
    StoreHarness m_harness;
    std::unique_ptr<EmbeddedDocumentStore> m_store;
};

// Bytes of a payload that make {"b": payload} take exactly `size` bytes.
QByteArray payloadFor(qsizetype size) {
    // Starts with size bytes of payload, measures how far the encoded document overshoots, and
    // trims by that much: if 1000 bytes encoded to 1010, the payload would become 990. This is
    // exact as long as trimming does not change how many bytes the encoding spends around the
    // payload, which the EXPECT confirms.
    QByteArray payload(size, 'x');
    payload.resize(payload.size() - (encodeDocument(ValueMap{{q("b"), payload}}).size() - size));
    EXPECT_EQ(encodeDocument(ValueMap{{q("b"), payload}}).size(), size);
    return payload;
}

TEST_F(DocumentLimits, ExactlyOneMiBIsAcceptedAndOneByteMoreRefused) {
    m_harness.signIn(q("alice"));
    const DocumentReference user(q("users/alice"));
    const ValueMap atLimit{{q("b"), payloadFor(document_limits::maxEncodedBytes)}};
    ASSERT_TRUE(m_harness.set(user, atLimit));
    const Status over =
        m_harness.set(user, {{q("b"), payloadFor(document_limits::maxEncodedBytes + 1)}});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, ErrorCode::InvalidArgument);
    EXPECT_TRUE(over.error().message.contains(q("users/alice")))
        << over.error().message.toStdString();
    EXPECT_TRUE(over.error().message.contains(q("1,048,576")))
        << over.error().message.toStdString();
}

TEST_F(DocumentLimits, DocumentsAtEveryLimitReadBackWholeAfterAReopen) {
    m_harness.signIn(q("alice"));
    ValueMap deep = track("alice", {"alice"}, {"alice"});
    deep.insert(q("deep"), deeper(19));
    ValueMap wide = track("alice", {"alice"}, {"alice"});
    wide.insert(q("order"), 2.0);
    // track() gives eight fields, and inserting order again replaces it without adding one, so the
    // loop adds pad0 to pad11 and stops at 20.
    for (int m = 0; wide.size() < 20; ++m) {
        wide.insert(QStringLiteral("pad%1").arg(m), m);
    }
    // What is left under the field limit goes into one nested map. The map's own name takes one
    // field, hence rest - 1 inside: with 100 left, 99 names go into many and many itself is the
    // hundredth.
    const qsizetype rest = document_limits::maxFields - document_limits::measure(wide).fields;
    ValueMap many;
    for (qsizetype f = 0; f < rest - 1; ++f) {
        many.insert(QStringLiteral("f%1").arg(f), f);
    }
    wide.insert(q("many"), many);
    ASSERT_EQ(document_limits::measure(wide).fields, document_limits::maxFields);
    const ValueMap big{{q("b"), payloadFor(document_limits::maxEncodedBytes)}};

    // Containers and tracks go in one commit, so the rules have to find the playlist in the same
    // batch when they judge the tracks in it.
    WriteBatch batch;
    addContainers(batch);
    batch.set(DocumentReference(q("tracks/deep")), deep);
    batch.set(DocumentReference(q("tracks/wide")), wide);
    batch.set(DocumentReference(q("users/alice")), big);
    ASSERT_TRUE(m_harness.commit(std::move(batch)));

    reopen();
    auto deepRead = m_harness.get(DocumentReference(q("tracks/deep")));
    auto wideRead = m_harness.get(DocumentReference(q("tracks/wide")));
    auto bigRead = m_harness.get(DocumentReference(q("users/alice")));
    ASSERT_TRUE(deepRead && wideRead && bigRead);
    EXPECT_TRUE(deepRead->data == deep);
    EXPECT_TRUE(wideRead->data == wide);
    EXPECT_TRUE(bigRead->data == big);
    EXPECT_EQ(m_harness.paths(tracksOf("alice")),
              (QStringList{q("tracks/deep"), q("tracks/wide")}));
}

// The size limit is measured without encoding; it must be the encoding's size.
TEST(DocumentLimitsMeasure, SizeIsTheEncodedSizeForEveryKindOfValue) {
    // U+1F3B5 takes two UTF-16 units in the QString but four bytes in UTF-8, which a size counted
    // per unit has to allow for.
    const QString astral = QString::fromUcs4(U"\U0001F3B5 note");
    // Half of a surrogate pair has no valid UTF-8 form, so the measure has to agree with the
    // encoder on whatever is written in its place.
    QString loneSurrogate = q("a");
    loneSurrogate.append(QChar(0xD800));
    const std::vector<ValueMap> documents{
        {},
        {{q(""), Value()}},
        {{q("b"), true}, {q("f"), false}, {q("n"), Value()}},
        {{q("i"), 0},
         {q("neg"), -1},
         {q("big"), std::numeric_limits<qint64>::max()},
         {q("small"), std::numeric_limits<qint64>::min()},
         {q("d"), 2.5}},
        {{q("t"), Timestamp::fromMicroseconds(-1234567)}, {q("p"), LatLng(-45.5, 170)}},
        {{q("r"), DocumentReference(q("tracks/t\u00e9"))}, {q("bytes"), QByteArray(300, 'z')}},
        {{astral, astral}, {q("\u00e9t\u00e9"), q("\u4e2d\u6587")}, {q("lone"), loneSurrogate}},
        {{q("long"), QString(200, QChar(0x4e2d))}, {q("longer"), QString(5000, QLatin1Char('x'))}},
        {{q("list"), ValueList{Value(1), Value("two"), Value(ValueMap{{q("k"), ValueList{}}})}},
         {q("map"), ValueMap{{q("inner"), ValueMap{}}, {q("x"), ValueList{Value(3.0)}}}}},
        {{q("many"), ValueList(200, Value(q("x")))}, {q("key"), QString(130, QLatin1Char('k'))}},
    };
    for (const ValueMap& data : documents) {
        EXPECT_EQ(document_limits::measure(data).encodedBytes, encodeDocument(data).size())
            << data.debugString().toStdString();
    }
    // And for random documents of every shape.
    QRandomGenerator random(42);
    for (int round = 0; round < 200; ++round) {
        std::function<Value(int)> value = [&](int depth) -> Value {
            // bounded(n) gives 0 to n - 1, so from depth 4 on the draw stops at 6 and the two
            // container cases cannot come up. That ends the recursion in plain values.
            switch (random.bounded(depth > 3 ? 7 : 9)) {
            case 0:
                return Value(static_cast<qint64>(random.generate64()));
            case 1:
                return Value(random.generateDouble());
            case 2:
                return Value(QString(random.bounded(300), QChar(0x20 + random.bounded(0x3000))));
            case 3:
                return Value(QByteArray(random.bounded(200), 'b'));
            case 4:
                return Value(Timestamp::fromMicroseconds(static_cast<qint64>(random.generate64())));
            case 5:
                return Value(random.bounded(2) == 0);
            case 6:
                return Value();
            case 7: {
                ValueList list;
                for (int i = random.bounded(5); i > 0; --i) {
                    // The element is wrapped in a map, so a list does not directly hold another
                    // list even when value() draws one.
                    list.push_back(Value(ValueMap{{q("m"), value(depth + 1)}}));
                }
                return Value(list);
            }
            default: {
                ValueMap map;
                for (int i = random.bounded(5); i > 0; --i) {
                    // Names come from k0 to k99, and a repeated draw overwrites the earlier value,
                    // so the map can end up smaller than the number drawn.
                    map.insert(QStringLiteral("k%1").arg(random.bounded(100)), value(depth + 1));
                }
                return Value(map);
            }
            }
        };
        ValueMap data;
        for (int i = random.bounded(8); i > 0; --i) {
            data.insert(QStringLiteral("f%1").arg(i), value(0));
        }
        ASSERT_EQ(document_limits::measure(data).encodedBytes, encodeDocument(data).size())
            << "round " << round;
    }
}

// --- A stored document that no longer decodes ---------------------------------

// Who tries to overwrite tracks/old, stored (by older code) nested deeper than
// reads accept: owned by alice, written by alice and carol, read by all three.
struct RepairRow {
    const char* name;
    const char* uid;
    std::function<ValueMap()> data;
    bool damagedBeyondReading; // the row's bytes are garbage, not just deep
    const char* expected;
};

class StoredDocumentThatDoesNotDecode : public DocumentLimits,
                                        public ::testing::WithParamInterface<RepairRow> {};

// Alice seeds a readable track through the store, its bytes are swapped in the file while the
// store is closed, and row.uid then tries to replace it. Reading fails in each row, yet the write
// is judged by the owner and access lists still found in the stored bytes; where those cannot be
// found, even the former owner is refused.
TEST_P(StoredDocumentThatDoesNotDecode, IsOverwrittenOnlyAsTheRulesAllow) {
    const RepairRow& row = GetParam();
    m_harness.signIn(q("alice"));
    WriteBatch seed;
    addContainers(seed);
    seed.set(DocumentReference(q("tracks/old")),
             track("alice", {"alice", "bob", "carol"}, {"alice", "carol"}));
    ASSERT_TRUE(m_harness.commit(std::move(seed)));
    m_store.reset();
    ValueMap stored = track("alice", {"alice", "bob", "carol"}, {"alice", "carol"});
    stored.insert(q("deep"), deeper(80));
    // Neither the set s nor the playlist p has the id old, so one row changes. encodeDocument
    // without a dictionary writes the field names into the bytes, so they need no numbers from the
    // store.
    rawSql(m_path,
           "UPDATE docstore_documents SET data = ?1 WHERE id = 'old'",
           row.damagedBeyondReading ? QByteArray("\x02\x05\x01", 3) : encodeDocument(stored));
    reopen();

    m_harness.signIn(q(row.uid));
    auto before = m_harness.get(DocumentReference(q("tracks/old")));
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().code, ErrorCode::DataLoss);
    // The query leaves the unreadable track out instead of failing, unlike the single read above.
    EXPECT_EQ(m_harness.paths(tracksOf(row.uid)), QStringList{});

    const Status status = m_harness.set(DocumentReference(q("tracks/old")), row.data());
    EXPECT_EQ(status ? q("ok") : errorCodeName(status.error().code), q(row.expected))
        << (status ? "" : status.error().message.toStdString());
    if (status) {
        reopen();
        auto repaired = m_harness.get(DocumentReference(q("tracks/old")));
        ASSERT_TRUE(repaired) << repaired.error().message.toStdString();
        EXPECT_TRUE(repaired->data == row.data());
        EXPECT_EQ(m_harness.paths(tracksOf(row.uid)), QStringList{q("tracks/old")});
    }
}

// The stored track lets alice and carol write and bob only read. Both of bob's rows put him in
// write_allowed of the new data, which must not count: what he may do follows from the stored
// track. In the last row alice sends the same data as in the first, so the unreadable owner is the
// sole difference.
INSTANTIATE_TEST_SUITE_P(
    Repair,
    StoredDocumentThatDoesNotDecode,
    ::testing::Values(
        RepairRow{"OwnerOverwritesIt",
                  "alice",
                  [] { return track("alice", {"alice"}, {"alice"}); },
                  false,
                  "ok"},
        RepairRow{"WriterOverwritesItKeepingItsAccess",
                  "carol",
                  [] {
                      return track("alice", {"alice", "bob", "carol"}, {"alice", "carol"}, "carol");
                  },
                  false,
                  "ok"},
        RepairRow{"ReaderWhoClaimsItIsRefused",
                  "bob",
                  [] { return track("bob", {"bob"}, {"bob"}); },
                  false,
                  "permission-denied"},
        RepairRow{"ReaderWhoKeepsTheOwnerIsRefused",
                  "bob",
                  [] {
                      return track("alice", {"alice", "bob"}, {"alice", "bob"});
                  },
                  false,
                  "permission-denied"},
        RepairRow{"GarbageHasNoKnownOwner",
                  "alice",
                  [] { return track("alice", {"alice"}, {"alice"}); },
                  true,
                  "permission-denied"}),
    [](const auto& row) { return std::string(row.param.name); });

// A field dictionary of our own, for the numbered form.
class Names final : public FieldNames {
public:
    // A name's number is its position in m_names: the first name gets 0, the next new one 1, and
    // asking for the first again gives 0. Names are only appended, so a number handed out keeps
    // its meaning.
    std::optional<quint32> numberFor(const QString& name) override {
        const auto at = std::find(m_names.begin(), m_names.end(), name);
        if (at != m_names.end()) {
            return static_cast<quint32>(at - m_names.begin());
        }
        m_names.push_back(name);
        return static_cast<quint32>(m_names.size() - 1);
    }
    // The pointer leads into m_names, so it holds only until numberFor adds another name, which
    // may move the strings. A number not handed out gives null.
    const QString* nameOf(quint32 number) override {
        return number < m_names.size() ? &m_names[number] : nullptr;
    }

private:
    std::vector<QString> m_names;
};

TEST(RuleFields, AreReadFromEitherStoredFormWhateverTheOtherFieldsHold) {
    ValueMap data = track("alice", {"alice", "bob"}, {"alice"});
    // A normal read already refuses 80 levels; the rule fields must come out past 200, because
    // access has to be judged for just such documents.
    data.insert(q("deep"), deeper(200));
    // The nested read_allowed is a decoy: taking it for the top-level field would replace the real
    // list with a string.
    data.insert(q("list"), ValueList{Value(ValueMap{{q("read_allowed"), "inner"}}), Value(2.5)});
    data.insert(q("point"), LatLng(1, 2));
    data.insert(q("when"), Timestamp::fromMicroseconds(-5));
    ValueMap expected; // every field the rules read of a stored track
    // track_name, updated_by and the four fields added above are not in this list, so returning
    // one of them fails the comparison.
    for (const char* key :
         {"owner_ref", "read_allowed", "write_allowed", "is_deleted", "playlist_ref", "order"}) {
        expected.insert(q(key), data.value(q(key)));
    }
    Names names;
    const QByteArray selfDescribing = encodeDocument(data);
    // Encoding fills the dictionary, and reading has to be given the same object, since the
    // numbers in the bytes are positions in it.
    auto numbered = encodeDocument(data, names);
    ASSERT_TRUE(numbered);
    for (const QByteArray& bytes : {selfDescribing, *numbered}) {
        auto fields = storeengine::readRuleFields(bytes.constData(), bytes.size(), names);
        ASSERT_TRUE(fields);
        EXPECT_TRUE(*fields == expected) << fields->debugString().toStdString();
        // Cut anywhere: never a wrong answer, only none.
        for (qsizetype cut = 0; cut < bytes.size(); cut += 7) {
            EXPECT_FALSE(storeengine::readRuleFields(bytes.constData(), cut, names)) << cut;
        }
    }
    // A rule field of the wrong kind fails the whole read, so it cannot be mistaken for a document
    // without an owner. The case after it, which has no rule field, succeeds with an empty map.
    const QByteArray mapAsOwner = encodeDocument(ValueMap{{q("owner_ref"), ValueMap{{q("a"), 1}}}});
    EXPECT_FALSE(storeengine::readRuleFields(mapAsOwner.constData(), mapAsOwner.size(), names));
    const QByteArray none = encodeDocument(ValueMap{{q("name"), "x"}});
    auto empty = storeengine::readRuleFields(none.constData(), none.size(), names);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

} // namespace
} // namespace tc::testing
