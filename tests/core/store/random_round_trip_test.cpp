// Random documents written through DocumentStore, changed by random updates
// and read back, warm and after reopening the store (every cache cold), must
// equal an in-memory model, as must every query's answer.
//
// TUNECRATE_ROUNDTRIP_SEEDS=N runs N seeds (default below);
// TUNECRATE_ROUNDTRIP_SEED=S runs only seed S. A failure names its seed.
#include "core/store/embedded_document_store.h"
#include "random_documents.h"
#include "support/store/store_harness.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tc::testing::roundtrip {
namespace {

// Seeds run from 0 up, so the default covers 0 to 24, and three of those (0, 10 and 20) write the
// big document.
constexpr int defaultSeeds = 25;

QString q(const char* text) {
    return QString::fromUtf8(text);
}

// A single seed wins over a count. An unset variable or one that is no unsigned number leaves ok
// false, and the count is tried next.
std::vector<quint32> seeds() {
    bool ok = false;
    const quint32 one = qEnvironmentVariable("TUNECRATE_ROUNDTRIP_SEED").toUInt(&ok);
    if (ok) {
        return {one};
    }
    const int count = qEnvironmentVariableIntValue("TUNECRATE_ROUNDTRIP_SEEDS", &ok);
    std::vector<quint32> out;
    // A count that is unset, unreadable, zero or negative falls back to defaultSeeds, so a bad
    // setting never yields a test that runs no seeds.
    for (int i = 0; i < (ok && count > 0 ? count : defaultSeeds); ++i) {
        out.push_back(static_cast<quint32>(i));
    }
    return out;
}

// The key order of every map, as far down as it goes (lists included).
void expectSameOrder(const Value& stored, const Value& expected, const QString& where) {
    // Values of different types, or lists of different lengths, are passed over silently here:
    // expectDocument has already compared the contents and reported them.
    if (stored.is(Value::Type::Map) && expected.is(Value::Type::Map)) {
        EXPECT_EQ(stored.toMap().keys(), expected.toMap().keys()) << where.toStdString();
        for (const auto& [key, value] : expected.toMap()) {
            // A key missing from the stored map has failed the key comparison above, so there is
            // nothing to descend into.
            if (const Value* other = stored.toMap().find(key)) {
                expectSameOrder(*other, value, where + QLatin1Char('.') + key);
            }
        }
    } else if (stored.is(Value::Type::List) && expected.is(Value::Type::List) &&
               stored.toList().size() == expected.toList().size()) {
        for (size_t i = 0; i < stored.toList().size(); ++i) {
            // List elements keep the path of their list, so a failure inside one names the list
            // and not the index.
            expectSameOrder(stored.toList()[i], expected.toList()[i], where);
        }
    }
}

// One seed: a store of its own, the documents, the model.
class SeedRun {
public:
    explicit SeedRun(quint32 seed) : m_random(seed), m_bigDocument(seed % 10 == 0) {
        m_harness.signIn(q("alice"));
    }

    // The first commits are checked warm and then cold. The three rounds check only after a
    // reopen, so what they compare came from the file. The last, longer run of changes is again
    // checked both ways.
    void run() {
        ASSERT_TRUE(m_dir.isValid());
        open();
        createDocuments();
        verify("after the first commits");
        open();
        verify("after reopening");
        for (int round = 0; round < 3; ++round) {
            changeDocuments(2);
            open();
            verify("after updating first thing and reopening");
        }
        changeDocuments(6);
        verify("after more updates");
        open();
        verify("after more updates and reopening");
    }

private:
    void open() {
        // Closes the old store before the same file is opened again. Without this the old one
        // would live until the move assignment below, and two stores would hold the file at once.
        m_store.reset();
        auto store =
            EmbeddedDocumentStore::open(m_dir.filePath(q("tunecrate.db")), m_harness.uidProvider());
        ASSERT_TRUE(store) << store.error().toString().toStdString();
        m_store = std::move(store).value();
        // The harness gets a bare pointer while m_store keeps ownership, so it has to be attached
        // anew after each reopen: the pointer it had belongs to the store just destroyed.
        m_harness.attach(m_store.get(), 0);
    }

    // A new document id (ids are unique within the run).
    QString id() {
        static const QString alphabet =
            q("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
        QString out;
        do {
            out.clear();
            // Gives 3 to 12 characters. Short ids can repeat, in which case the outer loop clears
            // the text and draws again; a repeated path would let one document overwrite another.
            for (int i = 3 + m_random.below(10); i > 0; --i) {
                out += alphabet.at(m_random.below(static_cast<int>(alphabet.size())));
            }
        } while (m_ids.contains(out));
        m_ids.insert(out);
        return out;
    }

    int extraBudget() { return m_random.chance(20) ? 0 : m_random.below(40); }

    // Integers run from -5 to 14 and doubles from 0 to 19.75 in quarter steps. The ranges overlap,
    // so an integer 3 can meet a double 3.0 (12 / 4.0) and the sort has to treat mixed number
    // types and ties as the model does.
    Value orderValue() {
        return m_random.chance(50) ? Value(qint64{m_random.below(20) - 5})
                                   : Value(m_random.below(80) / 4.0);
    }

    static Value alice() { return Value(DocumentReference(q("users/alice"))); }

    // The fields a document of its kind needs (readers, links, name, ...),
    // as the access rules want them: alice named as the one who writes, and
    // no reader whom the parent does not name (sets and playlists name both).
    ValueMap fixedFields(const QString& path) {
        ValueMap data;
        // Drops the last segment: "sets/Ab3" gives "sets" and "tracks/Ab3/markers/x9" gives
        // "tracks/Ab3/markers". For "users/alice" it gives "users", which matches no branch, so
        // that document has no fixed fields.
        const QString collection = path.section(QLatin1Char('/'), 0, -2);
        if (collection == q("sets") || collection == q("playlists") || collection == q("tracks")) {
            data.insert(q("owner_ref"), alice());
            // Alice is in every list, so the read_allowed filters in verify match; where bob is
            // present she comes second, so looking at the first element alone would miss her.
            data.insert(q("read_allowed"),
                        collection == q("tracks") && m_random.chance(50)
                            ? ValueList{Value("alice")}
                            : ValueList{Value("bob"), Value("alice")});
            data.insert(q("write_allowed"), ValueList{Value("alice")});
            data.insert(q("is_deleted"), m_random.chance(20));
            data.insert(q("updated_by"), alice());
            data.insert(q("deleted_by"), alice());
        }
        if (collection == q("sets")) {
            data.insert(q("set_name"), m_random.name());
        } else if (collection == q("playlists")) {
            data.insert(q("playlist_name"), m_random.name());
            // Needs m_sets to be filled, as the playlists branch of m_sets and the tracks branch
            // of m_playlists each pick a parent. createDocuments therefore lays out all paths
            // before it generates any data.
            data.insert(q("set_ref"), DocumentReference(m_random.pick(m_sets)));
        } else if (collection == q("tracks")) {
            data.insert(q("track_name"), m_random.name());
            data.insert(q("playlist_ref"), DocumentReference(m_random.pick(m_playlists)));
            data.insert(q("order"), orderValue());
        } else if (collection.endsWith(q("/markers"))) {
            data.insert(q("owner_ref"), alice());
            data.insert(q("is_deleted"), m_random.chance(30));
            data.insert(q("updated_by"), alice());
            data.insert(q("deleted_by"), alice());
        } else if (collection.endsWith(q("/user_audit_logs"))) {
            // With three dates to share among the logs, the queries by date meet groups of several
            // logs as well as dates that no log has.
            data.insert(q("date"), m_random.pick(m_dates));
        }
        return data;
    }

    ValueMap newData(const QString& path, int budget) {
        ValueMap data = fixedFields(path);
        m_random.addFields(data, budget);
        return data;
    }

    void createDocuments() {
        // Keeps a path both in the list of its kind, from which parents are picked and queries
        // built, and in m_paths, which sets the order of writing. Parents are added before
        // children, so a set is written no later than the playlists that refer to it.
        const auto add = [this](std::vector<QString>& kind, const QString& path) {
            kind.push_back(path);
            m_paths.push_back(path);
        };
        // Must stay first: the big document is whichever path is at the front of m_paths.
        m_paths.push_back(q("users/alice"));
        // At least one set and one playlist are made, since fixedFields picks from both lists.
        for (int i = 1 + m_random.below(3); i > 0; --i) {
            add(m_sets, q("sets/") + id());
        }
        for (int i = 1 + m_random.below(4); i > 0; --i) {
            add(m_playlists, q("playlists/") + id());
        }
        for (int i = 2 + m_random.below(6); i > 0; --i) {
            add(m_tracks, q("tracks/") + id());
        }
        for (const QString& track : m_tracks) {
            for (int i = m_random.below(3); i > 0; --i) {
                // Markers go into m_paths alone; verify reaches them through the path of their
                // track.
                m_paths.push_back(track + q("/markers/") + id());
            }
        }
        for (int i = 1 + m_random.below(5); i > 0; --i) {
            m_paths.push_back(q("users/alice/user_audit_logs/") + id());
        }

        WriteBatch batch;
        for (const QString& path : m_paths) {
            const bool big = m_bigDocument && path == m_paths.front();
            const ValueMap data = newData(path, big ? 3000 : extraBudget());
            batch.set(DocumentReference(path), data);
            // The model takes the same data as the batch, before the commit. From here on the two
            // must be changed in step, or verify compares different histories.
            m_model.set(path, data);
            // The limit is drawn again after each write, from 1 to 6, so batches vary in size but
            // never pass six writes: at size 6 any draw is met.
            if (batch.size() >= static_cast<size_t>(1 + m_random.below(6))) {
                commit(std::move(batch));
                batch = WriteBatch();
            }
        }
        if (!batch.isEmpty()) {
            commit(std::move(batch));
        }
    }

    // A refused commit is a failure of the run, because the generated writes are meant to be
    // acceptable and the model already holds them.
    void commit(WriteBatch batch) {
        const Status status = m_harness.commit(std::move(batch));
        ASSERT_TRUE(status) << status.error().toString().toStdString();
    }

    // A change of one field: a fixed field of the document's kind, a field it
    // holds (at any depth through maps), or a new one, maybe inside a map.
    std::pair<QString, Value> randomChange(const QString& path) {
        // Reads the model and not the store, so it also sees earlier writes of the batch still
        // being built. Every path was put into the model by createDocuments, so at() finds it.
        const ValueMap& current = m_model.documents.at(path);
        // Rolls 0 to 2 take a fixed field, 3 to 6 an existing one and 7 to 9 a new one. A case
        // with nothing to choose from falls to the next: a roll of 1 on "users/alice" finds no
        // fixed field and goes on to the existing ones.
        const int roll = m_random.below(10);
        if (roll < 3) {
            // Draws a whole new set of fixed values and uses one of them, so the new value is as
            // valid as at creation. A track can move to another playlist this way, which the
            // queries by playlist_ref must then reflect.
            const ValueMap fixed = fixedFields(path);
            QStringList changeable;
            for (const auto& [key, value] : fixed) {
                // The owner and the access lists stay as created, as a change to them could make
                // later writes or reads by alice depend on the rules.
                if (key != q("owner_ref") && key != q("read_allowed") &&
                    key != q("write_allowed")) {
                    changeable << key;
                }
            }
            if (!changeable.isEmpty()) {
                const QString key =
                    changeable.at(m_random.below(static_cast<int>(changeable.size())));
                return {key, fixed.value(key)};
            }
        }
        int budget = m_random.below(12);
        QStringList existing;
        collectPaths(current, QString(), existing);
        // Judges a path by its first segment, so fields nested in a fixed one go too. Fixed fields
        // may change only through the first case, where the values keep the kind that the filters
        // and sorts expect.
        existing.erase(std::remove_if(existing.begin(),
                                      existing.end(),
                                      [](const QString& p) {
                                          return isFixedField(p.section(QLatin1Char('.'), 0, 0));
                                      }),
                       existing.end());
        if (roll < 7 && !existing.isEmpty()) {
            return {existing.at(m_random.below(static_cast<int>(existing.size()))),
                    m_random.value(1, budget)};
        }
        QString key = m_random.key();
        // A random key that happens to be a fixed field's name would give that field an arbitrary
        // value, so it is drawn again.
        while (isFixedField(key)) {
            key = m_random.key();
        }
        // The chosen parent is not checked to be a map. When it holds something else, the store
        // and m_model.update have to agree on what a key below it does.
        if (!existing.isEmpty() && m_random.chance(50)) {
            key = existing.at(m_random.below(static_cast<int>(existing.size()))) +
                  QLatin1Char('.') + key;
        }
        return {key, m_random.value(1, budget)};
    }

    // True when the paths are equal or one lies inside the other. The added dots keep mere name
    // prefixes apart: "a." starts "a.b.", but "a." does not start "ab.".
    static bool overlaps(const QString& a, const QString& b) {
        const QString dotted = a + QLatin1Char('.');
        const QString other = b + QLatin1Char('.');
        return dotted.startsWith(other) || other.startsWith(dotted);
    }

    // `batches` commits of one to three writes each: mostly updates, some
    // replacements of a whole document. (Audit logs only grow, so they keep
    // what they were created with.)
    void changeDocuments(int batches) {
        std::vector<QString> changeable;
        std::copy_if(m_paths.begin(),
                     m_paths.end(),
                     std::back_inserter(changeable),
                     [](const QString& path) { return !path.contains(q("/user_audit_logs/")); });
        for (int b = 0; b < batches; ++b) {
            WriteBatch batch;
            for (int w = 1 + m_random.below(3); w > 0; --w) {
                // The same document may be picked more than once in a batch; the later write then
                // builds on the earlier one, in the store as in the model.
                const QString path = m_random.pick(changeable);
                if (m_random.chance(15)) {
                    // Replaces everything, so fields that are not drawn again must vanish. For the
                    // big document this is a shrink from a budget of 3000 to one below 40.
                    const ValueMap data = newData(path, extraBudget());
                    batch.set(DocumentReference(path), data);
                    m_model.set(path, data);
                    continue;
                }
                ValueMap changes;
                QStringList keys;
                for (int k = 1 + m_random.below(3); k > 0; --k) {
                    auto [key, value] = randomChange(path);
                    // Keys that overlap would make the outcome depend on the order in which they
                    // are applied, so the later one is dropped. The first key always passes, as
                    // there is nothing to compare it with, and the update is never empty.
                    if (std::none_of(keys.begin(), keys.end(), [&](const QString& other) {
                            return overlaps(key, other);
                        })) {
                        keys << key;
                        changes.insert(key, value);
                    }
                }
                batch.update(DocumentReference(path), changes);
                m_model.update(path, changes);
            }
            commit(std::move(batch));
        }
    }

    void expectDocument(const DocumentSnapshot& snapshot, const QString& when) {
        const QString path = snapshot.reference.path();
        const auto expected = m_model.documents.find(path);
        // A document the model does not know ends the check here, before the end iterator would be
        // dereferenced.
        ASSERT_NE(expected, m_model.documents.end()) << path.toStdString();
        EXPECT_EQ(snapshot.data, expected->second)
            << when.toStdString() << ": " << path.toStdString()
            << "\n  stored:   " << snapshot.data.debugString().toStdString()
            << "\n  expected: " << expected->second.debugString().toStdString();
        // Compares key order apart from the contents, so a reordered map is reported as such and
        // with its path.
        expectSameOrder(Value(snapshot.data), Value(expected->second), when + q(": ") + path);
    }

    void expectQuery(const Query& query, const QStringList& expected, const QString& when) {
        auto result = m_harness.query(query);
        ASSERT_TRUE(result) << query.toString().toStdString() << ": "
                            << result.error().toString().toStdString();
        // Compares lists, so the order of the answer counts as well as its members.
        EXPECT_EQ(pathsOf(*result), expected)
            << when.toStdString() << ": " << query.toString().toStdString();
        // The documents inside an answer are checked in full too: a query that finds the right
        // paths but returns outdated fields fails here.
        for (const DocumentSnapshot& snapshot : result->documents) {
            expectDocument(snapshot, when + q(" in ") + query.toString());
        }
    }

    void verify(const char* stage) {
        const QString when = q(stage);
        for (const QString& path : m_paths) {
            auto snapshot = m_harness.get(DocumentReference(path));
            ASSERT_TRUE(snapshot) << when.toStdString() << ": " << path.toStdString() << ": "
                                  << snapshot.error().toString().toStdString();
            expectDocument(*snapshot, when);
        }
        const Value me(q("alice"));
        for (const bool deleted : {false, true}) {
            // Each query is stated twice, as a Query and as a predicate with a sort field for the
            // model. A filter changed in one must be changed in the other.
            expectQuery(Query(CollectionReference(q("sets")))
                            .whereArrayContains(q("read_allowed"), me)
                            .whereEqualTo(q("is_deleted"), deleted)
                            .orderBy(q("set_name")),
                        m_model.query(
                            q("sets"),
                            [&](const ValueMap& d) {
                                return listHolds(d, q("read_allowed"), me) &&
                                       fieldIs(d, q("is_deleted"), deleted);
                            },
                            q("set_name")),
                        when);
        }
        for (const QString& set : m_sets) {
            const Value ref{DocumentReference(set)};
            expectQuery(Query(CollectionReference(q("playlists")))
                            .whereEqualTo(q("set_ref"), ref)
                            .whereEqualTo(q("is_deleted"), false)
                            .whereArrayContains(q("read_allowed"), me)
                            .orderBy(q("playlist_name")),
                        m_model.query(
                            q("playlists"),
                            [&](const ValueMap& d) {
                                return fieldIs(d, q("set_ref"), ref) &&
                                       fieldIs(d, q("is_deleted"), false) &&
                                       listHolds(d, q("read_allowed"), me);
                            },
                            q("playlist_name")),
                        when);
        }
        for (const QString& playlist : m_playlists) {
            const Value ref{DocumentReference(playlist)};
            const Query tracks = Query(CollectionReference(q("tracks")))
                                     .whereEqualTo(q("playlist_ref"), ref)
                                     .whereEqualTo(q("is_deleted"), false)
                                     .whereArrayContains(q("read_allowed"), me)
                                     .orderBy(q("order"));
            // Worked out once and used for both the full and the limited query. mid(0, 2) gives
            // fewer than two paths when fewer match, as the limit does. With equal orders the cut
            // falls inside a tie, so the tie must be broken alike on both sides.
            const QStringList expected = m_model.query(
                q("tracks"),
                [&](const ValueMap& d) {
                    return fieldIs(d, q("playlist_ref"), ref) &&
                           fieldIs(d, q("is_deleted"), false) &&
                           listHolds(d, q("read_allowed"), me);
                },
                q("order"));
            expectQuery(tracks, expected, when);
            expectQuery(tracks.limit(2), expected.mid(0, 2), when);
        }
        for (const QString& track : m_tracks) {
            // No sort is named here, yet the answer is still compared as a list, so the order
            // without orderBy has to match the model's as well.
            expectQuery(
                Query(CollectionReference(track + q("/markers")))
                    .whereEqualTo(q("is_deleted"), false),
                m_model.query(track + q("/markers"),
                              [](const ValueMap& d) { return fieldIs(d, q("is_deleted"), false); }),
                when);
        }
        const QString logs = q("users/alice/user_audit_logs");
        for (const QString& date : m_dates) {
            expectQuery(
                Query(CollectionReference(logs)).whereEqualTo(q("date"), date),
                m_model.query(
                    logs, [&](const ValueMap& d) { return fieldIs(d, q("date"), Value(date)); }),
                when);
        }
        // Equality on random fields of the audit logs, at any depth.
        for (int i = 0; i < 3; ++i) {
            const QString log = logs + q("/");
            std::vector<std::pair<QString, Value>> leaves;
            for (const auto& [path, data] : m_model.documents) {
                if (!path.startsWith(log)) {
                    continue;
                }
                QStringList fields;
                collectPaths(data, QString(), fields);
                for (const QString& field : fields) {
                    leaves.emplace_back(field, *lookup(data, field));
                }
            }
            // Further passes would look at the same unchanged logs, so there is no point in going
            // on.
            if (leaves.empty()) {
                break;
            }
            // This draw makes verify part of the random sequence: adding, removing or moving a
            // call to it changes all later changes of the same seed.
            const auto& [field, value] = m_random.pick(leaves);
            // These values are left out of the equality check; NaN, for one, does not equal itself
            // in ordinary comparison. A skipped value uses up its pass, so a stage may run fewer
            // than three of these queries.
            if (value.isNull() || value.is(Value::Type::Map) || value.is(Value::Type::List) ||
                (value.is(Value::Type::Double) && std::isnan(value.toDouble()))) {
                continue;
            }
            // The field may be a dotted path into a map. The value was taken from a log in the
            // model, so that log belongs in the answer.
            expectQuery(
                Query(CollectionReference(logs)).whereEqualTo(field, value),
                m_model.query(logs, [&](const ValueMap& d) { return fieldIs(d, field, value); }),
                when);
        }
    }

    // The one source of randomness, seeded once. A run repeats exactly from its seed as long as
    // the number and order of draws stay the same; one extra draw shifts all that follow.
    DocumentGenerator m_random;
    const bool m_bigDocument; // one document of thousands of fields
    const std::vector<QString> m_dates{q("2024-05-01"), q("2024-05-02"), q("2024-05-03")};
    // Members are destroyed in reverse order, so the directory, the harness and the store must
    // stay in this order: the store closes first, while the harness whose uid provider it was
    // given and the directory with its file still exist.
    QTemporaryDir m_dir;
    StoreHarness m_harness;
    std::unique_ptr<EmbeddedDocumentStore> m_store;
    QSet<QString> m_ids;
    std::vector<QString> m_paths; // every document, in creation order
    std::vector<QString> m_sets;
    std::vector<QString> m_playlists;
    std::vector<QString> m_tracks;
    Model m_model;
};

TEST(RandomRoundTrip, StoredDocumentsAndQueryAnswersMatchTheModel) {
    for (const quint32 seed : seeds()) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " (rerun it alone with "
                                          << "TUNECRATE_ROUNDTRIP_SEED=" << seed << ")");
        // The temporary ends with this statement, so the store and its directory are gone before
        // the next seed starts.
        SeedRun(seed).run();
        // A failed assertion leaves only the function it is in, so the outcome is read from the
        // test itself. The first failing seed ends the loop.
        if (HasFailure()) {
            ADD_FAILURE() << "The round trip of seed " << seed << " failed.";
            return;
        }
    }
}

} // namespace
} // namespace tc::testing::roundtrip
