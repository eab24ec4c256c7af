// Random sets, playlists and tracks written through the document store with
// its search index, changed by random updates, then searched after the store
// is reopened: every answer must hold exactly the records an in-memory model
// finds, in class order, each with the model's data as its record.
//
// TUNECRATE_ROUNDTRIP_SEEDS=N runs N seeds (default below);
// TUNECRATE_ROUNDTRIP_SEED=S runs only seed S. A failure names its seed.
#include "core/search/search_index_reader.h"
#include "core/search/search_index_record.h"
#include "core/search/search_index_writer.h"
#include "core/search/search_text.h"
#include "core/store/embedded_document_store.h"
#include "core/store/random_documents.h" // tests/core/store: shared with the store's round trip
#include "qt_printers.h"
#include "support/store/store_harness.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace tc::testing::roundtrip {
namespace {

// Seeds 0 to 19 run when the environment gives neither a seed nor a usable count.
constexpr int defaultSeeds = 20;

QString q(const char* text) {
    return QString::fromUtf8(text);
}

// A seed that parses wins over a count, so one failing run can be repeated alone. With
// TUNECRATE_ROUNDTRIP_SEEDS=3 the result is 0, 1 and 2; a count that is unset, not a number, zero
// or negative falls back to defaultSeeds, so the list is never empty.
std::vector<quint32> seeds() {
    bool ok = false;
    const quint32 one = qEnvironmentVariable("TUNECRATE_ROUNDTRIP_SEED").toUInt(&ok);
    if (ok) {
        return {one};
    }
    const int count = qEnvironmentVariableIntValue("TUNECRATE_ROUNDTRIP_SEEDS", &ok);
    std::vector<quint32> out;
    for (int i = 0; i < (ok && count > 0 ? count : defaultSeeds); ++i) {
        out.push_back(static_cast<quint32>(i));
    }
    return out;
}

// A top-level collection, which is also the name of its index, and the field whose text a search
// matches.
struct IndexKind {
    const char* collection;
    const char* nameField;
};
// The order matters: run() makes its roots from the first two entries, newData() tells playlists
// and tracks by positions 1 and 2, and kindOf() falls back to position 0.
const IndexKind kinds[] = {
    {"sets", "set_name"}, {"playlists", "playlist_name"}, {"tracks", "track_name"}};

// One seed's complete run, with its own directory, store and model, so that no state passes from
// one seed to the next. Each write goes to the store and the model alike; the searches then
// compare the two.
class SearchSeedRun {
public:
    explicit SearchSeedRun(quint32 seed) : m_random(seed) { m_harness.signIn(q("alice")); }

    void run() {
        ASSERT_TRUE(m_dir.isValid());
        open();
        // The set and playlist that hold the others, open to every reader
        // they name (the rules want a parent the maker may write, which
        // names every reader of the child).
        for (const IndexKind& kind : {kinds[0], kinds[1]}) {
            ValueMap root = newData(kind);
            // These inserts replace what newData() drew: a root drawn as deleted, or readable by
            // alice alone, would not fit the children that point to it.
            root.insert(q("read_allowed"), ValueList{Value("bob"), Value("alice")});
            root.insert(q("is_deleted"), false);
            write(q(kind.collection) + q("/root"), root, true);
        }
        for (const IndexKind& kind : kinds) {
            for (int i = 2 + m_random.below(8); i > 0; --i) {
                // The counter runs on across the collections, so an id such as d4 belongs to one
                // document only. The roots stay out of m_paths: change() never touches them,
                // though searches may still find them.
                const QString path = q(kind.collection) + q("/d") + QString::number(m_next++);
                m_paths.push_back(path);
                write(path, newData(kind), true);
            }
        }
        for (int i = 0; i < 12; ++i) {
            change();
        }
        open(); // every cache cold, as after a restart
        searchEverything();
    }

private:
    // The old store is destroyed before the same file is opened again. The writer has to be among
    // the options at opening, so that it sees each commit made through this store, and the harness
    // must be attached anew because its earlier pointer went with the old store.
    void open() {
        m_store.reset();
        EmbeddedDocumentStore::Options options;
        options.commitObservers.push_back(std::make_shared<searchindex::SearchIndexWriter>());
        auto store = EmbeddedDocumentStore::open(path(), m_harness.uidProvider(), options);
        ASSERT_TRUE(store) << store.error().toString().toStdString();
        m_store = std::move(store).value();
        m_harness.attach(m_store.get(), 0);
    }
    QString path() const { return m_dir.filePath(q("tunecrate.db")); }

    // The slash belongs to the test, so "tracks/d7" is a track but a path in a collection whose
    // name merely begins with "tracks" is not.
    static const IndexKind& kindOf(const QString& path) {
        for (const IndexKind& kind : kinds) {
            if (path.startsWith(q(kind.collection) + QLatin1Char('/'))) {
                return kind;
            }
        }
        return kinds[0];
    }

    // Makes a document that alice owns and may read and write, as she is the user signed in for
    // the writes. The readers vary between alice alone and bob with alice, and some documents
    // start out deleted, so the filters have something to drop.
    ValueMap newData(const IndexKind& kind) {
        ValueMap data{{q("owner_ref"), DocumentReference(q("users/alice"))},
                      {q("read_allowed"),
                       m_random.chance(70) ? ValueList{Value("alice")}
                                           : ValueList{Value("bob"), Value("alice")}},
                      {q("write_allowed"), ValueList{Value("alice")}},
                      {q("is_deleted"), m_random.chance(20)},
                      {q("updated_by"), DocumentReference(q("users/alice"))},
                      {q("deleted_by"), DocumentReference(q("users/alice"))},
                      {q(kind.nameField), m_random.name()}};
        // Comparing the pointers is enough here, since each IndexKind, even the copies made in
        // run(), carries the pointer from the kinds table.
        if (kind.collection == kinds[1].collection) {
            data.insert(q("set_ref"), DocumentReference(q("sets/root")));
        } else if (kind.collection == kinds[2].collection) {
            data.insert(q("playlist_ref"), DocumentReference(q("playlists/root")));
            data.insert(q("order"), 1.0);
        }
        m_random.addFields(data, m_random.below(30));
        return data;
    }

    // With whole set, data replaces the document; otherwise its keys are field paths to change and
    // the other fields stay. The model must take the same route as the store, or the two would
    // differ after the first partial write.
    void write(const QString& path, const ValueMap& data, bool whole) {
        const Status status = whole ? m_harness.set(DocumentReference(path), data)
                                    : m_harness.update(DocumentReference(path), data);
        ASSERT_TRUE(status) << path.toStdString() << ": "
                            << status.error().toString().toStdString();
        // The assertion above returns on a refused write, so the model records only what the store
        // accepted.
        if (whole) {
            m_model.set(path, data);
        } else {
            m_model.update(path, data);
        }
    }

    // A rename, a deletion or restore, a changed field inside the data, or a
    // whole new document in place of the old one.
    void change() {
        const QString path = m_random.pick(m_paths);
        const IndexKind& kind = kindOf(path);
        switch (m_random.below(4)) {
        case 0:
            write(path, {{q(kind.nameField), m_random.name()}}, false);
            return;
        case 1:
            write(path, {{q("is_deleted"), m_random.chance(50)}}, false);
            return;
        case 2: {
            QStringList fields;
            collectPaths(m_model.documents.at(path), QString(), fields);
            // Only the first segment of a path counts: for a path "a.b.c" the test is on "a",
            // which keeps out anything nested in a fixed field too.
            fields.erase(std::remove_if(fields.begin(),
                                        fields.end(),
                                        [](const QString& f) {
                                            return isFixedField(f.section(QLatin1Char('.'), 0, 0));
                                        }),
                         fields.end());
            int budget = 8;
            const QString field = fields.isEmpty()
                                      ? m_random.key()
                                      : fields.at(m_random.below(static_cast<int>(fields.size())));
            // A key drawn for a document without free fields may itself be a fixed one; this
            // change then writes nothing.
            if (!isFixedField(field)) {
                write(path, {{field, m_random.value(1, budget)}}, false);
            }
            return;
        }
        default:
            write(path, newData(kind), true);
        }
    }

    // Whole names, single words, starts of words and pieces inside them.
    QStringList termsFor(const QString& name) {
        // For the name "Deep Blue" and the drawn word "Deep" the terms are "Deep Blue", "Deep", a
        // start of one to four letters, and "ee". A term may occur twice, which merely repeats a
        // search.
        QStringList terms{name};
        const QStringList words = name.split(QLatin1Char(' '));
        const QString& word = words.at(m_random.below(static_cast<int>(words.size())));
        terms << word << word.left(1 + m_random.below(static_cast<int>(word.size())));
        if (word.size() > 2) {
            terms << word.mid(1, 2);
        }
        return terms;
    }

    // Searches through a second connection to the file while the store is open. The terms come
    // from the model's current names, deleted documents included, whose own names must then not
    // bring them back.
    void searchEverything() {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(
                      QFile::encodeName(path()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        {
            // The reader uses db, so this inner block ends its life before the connection closes;
            // sqlite3_close refuses with SQLITE_BUSY while a prepared statement is left.
            searchindex::SearchIndexReader reader(db);
            for (const QString& path : m_paths) {
                const IndexKind& kind = kindOf(path);
                const QString name = m_model.documents.at(path).value(q(kind.nameField)).toString();
                for (const QString& term : termsFor(name)) {
                    expectAnswer(reader, kind, term);
                }
            }
        }
        sqlite3_close(db);
    }

    // Checks an answer in both directions: each hit must be a model document with the right record
    // and class, and the set of ids must equal the one found by scanning the model.
    void expectAnswer(searchindex::SearchIndexReader& reader,
                      const IndexKind& kind,
                      const QString& term) {
        using namespace searchindex;
        SearchQuery query;
        query.indexName = q(kind.collection);
        query.query = term;
        // Far more than the documents of one run, so the page limit cannot cut off an expected
        // record.
        query.hitsPerPage = 1000;
        query.filters = q("is_deleted=0");
        auto answer = reader.search(query, q("alice"));
        ASSERT_TRUE(answer) << answer.error().toString().toStdString();

        const auto words = termWords(term);
        QSet<QString> expected;
        // The scan applies the same three conditions as the search: alice is a reader, is_deleted
        // is false, and the words of the name match those of the term.
        for (const auto& [path, data] : m_model.documents) {
            if (kindOf(path).collection == kind.collection &&
                listHolds(data, q("read_allowed"), Value(q("alice"))) &&
                fieldIs(data, q("is_deleted"), false) &&
                termMatch(splitWords(searchName(data.value(q(kind.nameField)).toString())),
                          words)) {
                expected.insert(path.section(QLatin1Char('/'), 1));
            }
        }
        QSet<QString> found;
        int lastClass = 0;
        for (const SearchHit& hit : answer->hits) {
            found.insert(hit.objectID);
            const QString path = q(kind.collection) + QLatin1Char('/') + hit.objectID;
            const auto model = m_model.documents.find(path);
            ASSERT_NE(model, m_model.documents.end()) << path.toStdString();
            EXPECT_EQ(hit.attributes, indexRecordOf(model->second)) << path.toStdString();
            const auto match = termMatch(
                splitWords(searchName(model->second.value(q(kind.nameField)).toString())), words);
            ASSERT_TRUE(match) << path.toStdString() << " does not match " << term.toStdString();
            // Classes may repeat but not fall: 0, 0, 2 passes, while 0, 2, 1 fails at the last
            // hit. The order inside one class is not checked here.
            EXPECT_GE(static_cast<int>(*match), lastClass)
                << "hits out of class order for " << term.toStdString();
            lastClass = static_cast<int>(*match);
        }
        EXPECT_EQ(found, expected) << kind.collection << " \"" << term.toStdString() << '"';
    }

    DocumentGenerator m_random;
    QTemporaryDir m_dir;
    StoreHarness m_harness;
    // Declared after m_dir and m_harness, hence destroyed before them: the database is closed
    // before its directory is removed.
    std::unique_ptr<EmbeddedDocumentStore> m_store;
    std::vector<QString> m_paths;
    Model m_model;
    int m_next = 0;
};

TEST(RandomSearchRoundTrip, AnswersMatchTheModelAfterReopening) {
    for (const quint32 seed : seeds()) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " (rerun it alone with "
                                          << "TUNECRATE_ROUNDTRIP_SEED=" << seed << ")");
        SearchSeedRun(seed).run();
        // HasFailure() also sees failures from the helpers, whose ASSERT macros return only from
        // the helper itself. Stopping here keeps the output to the first failing seed.
        if (HasFailure()) {
            ADD_FAILURE() << "The search round trip of seed " << seed << " failed.";
            return;
        }
    }
}

} // namespace
} // namespace tc::testing::roundtrip
