// The embedded search index against a plain SQL scan over the same names.
//
// Fixture: 2,000 sets, 20,000 playlists and 200,000 tracks with generated
// names (words of a Zipf-distributed made-up vocabulary, music words such as
// "Mix" and "Remix", numbers, file-like names, a few accents), 70% of them
// readable by the searching user and 5% soft-deleted, written into the index
// tables by the same writer the document store runs inside its commits. The
// index file is kept next to the executable and reused while its fixture
// version is unchanged (building it takes a few minutes).
//
// Queries: 1,000 per class (terms of 1, 2, 3 and 5 characters cut from the
// words of random track names; two words: a word and the start of the next
// one), each through EmbeddedSearchService exactly as the app sends it
// (LKAlgoliaManager's parameters: 10 hits, "is_deleted=0",
// "read_allowed:<uid>"), timed from the call to the answer on this thread.
// Baseline: SELECT ... WHERE lower(name) LIKE '%term%' over a plain table of
// the same track names, for the first 100 terms of each class (a scan costs
// the same whatever the term).
//
// The same terms also go through the reader on the main thread, timed by the
// thread's processor time ("cpu"), which a busy machine does not inflate.
//
// Writes: the same 5,000 new tracks committed through the embedded document
// store in batches of 250, with and without the index writer, to show what
// keeping the index inside every commit costs.
//
// Long terms: three terms of 512 or more characters (a pasted text of 40,000
// words, 512 one-letter words, a name repeated), each against a 3-character
// term timed alongside it.
//
// Goals: p99 <= 5 ms in every class (wall clock, through the service); >= 20x
// faster than the scan (median against median) for terms of 3 characters or
// more.
#include "core/records/playlists_record.h"
#include "core/records/sets_record.h"
#include "core/records/tracks_record.h"
#include "core/search/embedded_search_service.h"
#include "core/search/lk_algolia_manager.h"
#include "core/search/search_index_layout.h"
#include "core/search/search_index_reader.h"
#include "core/search/search_index_writer.h"
#include "core/store/embedded_document_store.h"
#include "search_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <sqlite3.h>

namespace tc {
namespace {

using Clock = std::chrono::steady_clock;

// These counts size the reservation in buildFixture and the documents-per-second figure in
// printSummary. They are not part of the fixture file's name, so changing one needs a new
// fixtureVersion as well, or an existing file would be reused with other contents.
constexpr int setCount = 2000;
constexpr int playlistCount = 20000;
constexpr int trackCount = 200000;
constexpr int queriesPerClass = 1000;
// BM_ScanQueries indexes the first this many terms of a class, so it must not exceed
// queriesPerClass.
constexpr int baselineQueriesPerClass = 100;
// Bump when the generated data changes.
constexpr int fixtureVersion = 2;

// Accepts the success codes of both kinds of call it wraps: SQLITE_OK from open, prepare and exec,
// SQLITE_ROW and SQLITE_DONE from step. Anything else ends the whole program, since figures from a
// half-built fixture would mean nothing.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::abort();
    }
}

// Runs every statement in `sql`, which may be several separated by semicolons, and uses the text
// itself as the label of an error message.
void exec(sqlite3* db, const char* sql) {
    check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

struct Fixture {
    QString path;
    std::vector<QString> trackNames;
    // printSummary tells a built file from a reused one by this being above zero.
    double buildSeconds = 0; // 0 when reused
    qint64 fileBytes = 0;
    // Row count of search_postings, read from the file whether it was built or reused.
    qint64 postings = 0;
};

// Makes a document's fields with the same list as readers and writers. `readers` must not be
// empty, because its first entry becomes the owner. The creation time is a constant, so a rebuild
// writes the same data.
ValueMap
documentOf(const QString& nameKey, const QString& name, const QStringList& readers, bool deleted) {
    return ValueMap{
        {nameKey, name},
        {QStringLiteral("owner_ref"),
         DocumentReference(QStringLiteral("users/") + readers.front())},
        {QStringLiteral("order"), 1.0},
        {QStringLiteral("created_at"), Timestamp::fromMicroseconds(1'700'000'000'000'000)},
        {QStringLiteral("is_deleted"), deleted},
        {QStringLiteral("read_allowed"), Value::fromStringList(readers)},
        {QStringLiteral("write_allowed"), Value::fromStringList(readers)},
    };
}

// Generates all documents in memory first, then writes them to the file if it does not exist yet.
// The track names are needed in both cases, because the query terms are cut from them.
Fixture buildFixture() {
    Fixture fixture;
    const QDir dir(QCoreApplication::applicationDirPath());
    // The version is part of the name, so a bump leads to a fresh build in a new file (version 2
    // gives bench_search_fixture_v2.db) and leaves the older file where it is.
    fixture.path = dir.filePath(QStringLiteral("bench_search_fixture_v%1.db").arg(fixtureVersion));
    // The fixed seed makes the generator give the same sequence in every run. Changing it, or the
    // order of the draws below, makes the names differ from those in an existing file.
    NameGenerator names(20240725);
    // Names are generated in the same order either way, so a reused file
    // holds exactly these.
    struct Doc {
        QString collection;
        QString nameKey;
        QString name;
        QStringList readers;
        bool deleted;
    };
    std::vector<Doc> docs;
    docs.reserve(setCount + playlistCount + trackCount);
    for (int i = 0; i < setCount; ++i) {
        // The three draws from the generator stand in a braced list, which C++ evaluates from left
        // to right: name, readers, deleted flag. As ordinary function arguments they could be
        // drawn in another order by another compiler, and the data would change.
        docs.push_back({QStringLiteral("sets"),
                        QStringLiteral("set_name"),
                        names.set(),
                        names.readers(),
                        names.deleted()});
    }
    for (int i = 0; i < playlistCount; ++i) {
        docs.push_back({QStringLiteral("playlists"),
                        QStringLiteral("playlist_name"),
                        names.playlist(),
                        names.readers(),
                        names.deleted()});
    }
    for (int i = 0; i < trackCount; ++i) {
        docs.push_back({QStringLiteral("tracks"),
                        QStringLiteral("track_name"),
                        names.track(),
                        names.readers(),
                        names.deleted()});
        // Keeps the names of all tracks, including deleted ones and ones the searching user may
        // not read, so a term can come from a track that the search must leave out.
        fixture.trackNames.push_back(docs.back().name);
    }

    // Must be tested before the database is opened: opening it and setting the journal mode create
    // a missing file, after which it would always look reusable.
    const bool reuse = QFileInfo::exists(fixture.path);
    sqlite3* db = nullptr;
    check(sqlite3_open(QFile::encodeName(fixture.path).constData(), &db), db, "open");
    // With synchronous off SQLite does not wait for the disk, which suits a file that can be built
    // again. A negative cache size is in KiB, so 262144 means 256 MiB.
    exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144");
    if (!reuse) {
        const auto start = Clock::now();
        // One transaction spans the index tables, the baseline table and all 222,000 documents. A
        // commit per document would make the build far slower.
        exec(db, "BEGIN");
        searchindex::SearchIndexWriter writer;
        Status attached =
            writer.attach(db, [](const QString&, const auto&) { return Status(Done{}); });
        if (!attached) {
            std::fprintf(stderr, "%s\n", qPrintable(attached.error().toString()));
            std::abort();
        }
        // Takes the names of all three collections, so the scan has to filter by collection as
        // well. It has no index on the name, and one could not help a pattern that starts with a
        // wildcard.
        exec(db,
             "CREATE TABLE baseline_names(id INTEGER PRIMARY KEY, collection TEXT NOT NULL, name "
             "TEXT NOT NULL)");
        sqlite3_stmt* insert = nullptr;
        check(sqlite3_prepare_v2(db,
                                 "INSERT INTO baseline_names(collection, name) VALUES(?1, ?2)",
                                 -1,
                                 &insert,
                                 nullptr),
              db,
              "prepare");
        // The index runs on across the collections, so document ids do not restart: sets get d0 to
        // d1999, playlists d2000 to d21999 and tracks d22000 to d221999.
        for (size_t i = 0; i < docs.size(); ++i) {
            const Doc& d = docs[i];
            const ValueMap data = documentOf(d.nameKey, d.name, d.readers, d.deleted);
            const DocumentReference reference(d.collection + QStringLiteral("/d") +
                                              QString::number(i));
            if (Status s = writer.documentWritten(db, reference, &data); !s) {
                std::fprintf(stderr, "%s\n", qPrintable(s.error().toString()));
                std::abort();
            }
            const QByteArray collection = d.collection.toUtf8();
            const QByteArray name = d.name.toUtf8();
            // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the binding does not
            // depend on the byte arrays, which end with this pass of the loop.
            sqlite3_bind_text(insert, 1, collection.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, name.constData(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(insert), db, "insert");
            // A statement that has been stepped must be reset before new values can be bound, so
            // without this the next document's bindings would fail.
            sqlite3_reset(insert);
            // True at i = 19999, 39999 and so on, which gives a progress line after every 20,000
            // documents, eleven in all for 222,000.
            if (i % 20000 == 19999) {
                std::fprintf(stderr, "  built %zu of %zu documents\n", i + 1, docs.size());
            }
        }
        sqlite3_finalize(insert);
        writer.detach(db);
        exec(db, "COMMIT");
        // Moves the write-ahead log into the main file and empties the log, so that queries do not
        // have to read through a log holding the whole build. It runs after the commit because a
        // checkpoint cannot run inside the connection's own write transaction.
        exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        // Covers the writing, the commit and the checkpoint, but not the generation of the names,
        // which is finished before the clock starts.
        fixture.buildSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    sqlite3_stmt* count = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT count(*) FROM search_postings", -1, &count, nullptr),
          db,
          "count");
    check(sqlite3_step(count), db, "count");
    fixture.postings = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    sqlite3_close(db);
    // Read after the close, when the main file is complete. The size of a log beside it is not
    // counted.
    fixture.fileBytes = QFileInfo(fixture.path).size();
    return fixture;
}

// The name is also the key under which the benchmarks store their figures in results(), so it must
// be unique among the classes and match the texts printSummary compares with.
struct TermClass {
    const char* name;
    std::vector<QString> terms;
};

// Splits a name at every character that is neither a letter nor a digit and keeps the case: "Take
// 2 (Remix).wav" gives "Take", "2", "Remix" and "wav". A name without letters or digits gives an
// empty list.
std::vector<QString> words(const QString& name) {
    std::vector<QString> out;
    QString current;
    for (const QChar c : name) {
        if (c.isLetterOrNumber()) {
            current += c;
        } else if (!current.isEmpty()) {
            out.push_back(current);
            current.clear();
        }
    }
    // The last word has no separator after it when the name ends in a letter or digit, so it is
    // added here.
    if (!current.isEmpty()) {
        out.push_back(current);
    }
    return out;
}

// Cuts the search terms from the names with a fixed seed, so runs over the same names use the same
// terms. The order of the classes matters: the benchmarks pick them by index 0 to 4, and
// BM_LongTerm takes index 2 for its 3-character terms. `names` must not be empty.
std::vector<TermClass> makeTerms(const std::vector<QString>& names) {
    std::mt19937_64 random(99);
    std::uniform_int_distribution<size_t> pickName(0, names.size() - 1);
    // Gives an index from 0 to n - 1. For n = 0 the subtraction would wrap round to a huge bound,
    // so callers make sure that n is at least 1.
    const auto pick = [&random](size_t n) {
        return std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
    std::vector<TermClass> classes;
    for (int length : {1, 2, 3, 5}) {
        TermClass c{length == 1   ? "1 character"
                    : length == 2 ? "2 characters"
                    : length == 3 ? "3 characters"
                                  : "5 characters",
                    {}};
        // Draws names until the class is full. A name with no word long enough is skipped, so the
        // loop relies on the names holding some words of the wanted length. The same term may come
        // up more than once.
        while (c.terms.size() < queriesPerClass) {
            std::vector<QString> ws = words(names[pickName(random)]);
            // Drops the words shorter than the term, so the range of start positions below holds
            // at least one value.
            ws.erase(std::remove_if(ws.begin(),
                                    ws.end(),
                                    [length](const QString& w) { return w.size() < length; }),
                     ws.end());
            if (ws.empty()) {
                continue;
            }
            const QString& w = ws[pick(ws.size())];
            // The start may be anywhere the term still fits. For "Remix" and length 3 there are 5
            // - 3 + 1 = 3 starts, giving "Rem", "emi" or "mix", so a term can come from the middle
            // of a word and need not be its beginning.
            c.terms.push_back(w.mid(
                static_cast<qsizetype>(pick(static_cast<size_t>(w.size() - length + 1))), length));
        }
        classes.push_back(std::move(c));
    }
    TermClass two{"two words", {}};
    while (two.terms.size() < queriesPerClass) {
        const std::vector<QString> ws = words(names[pickName(random)]);
        if (ws.size() < 2) {
            continue;
        }
        // Picks from all words but the last, so a next word exists.
        const size_t first = pick(ws.size() - 1);
        const QString& second = ws[first + 1];
        // Takes one character up to the whole of the second word, as if the user were still typing
        // it: "Deep Remix" gives anything from "Deep R" to "Deep Remix".
        two.terms.push_back(
            ws[first] + QLatin1Char(' ') +
            second.left(static_cast<qsizetype>(1 + pick(static_cast<size_t>(second.size())))));
    }
    classes.push_back(std::move(two));
    return classes;
}

// Takes the element at position p times the count in sorted order, without interpolation: of 1,000
// values, 0.99 gives index 990, the 991st smallest. The bound keeps p = 1 on the last element. The
// list is passed by value, so the caller's order is kept, and it must not be empty.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t i =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[i];
}

// One class's line in the summary, filled in parts by three benchmarks: the wall-clock values by
// BM_IndexQueries, the cpu values by BM_ReaderCpu and scanP50 by BM_ScanQueries.
struct Figures {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    double meanHits = 0;
    double cpuP50 = 0;
    double cpuP99 = 0;
    double scanP50 = 0;
};

// Each run of BM_StoreWrites fills one of the two; a zero tells printSummary that the run did not
// take place.
struct WriteFigures {
    double withIndexSeconds = 0;
    double withoutIndexSeconds = 0;
};
WriteFigures& writeFigures() {
    static WriteFigures w;
    return w;
}

// Processor time of the calling thread in milliseconds. It stands still while the thread waits and
// leaves out work done on other threads, so it fits just calls that do their work on this thread.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Built at the first call and shared from then on. main calls it before the benchmarks start, so
// that the build does not fall into a measured time.
Fixture& fixture() {
    static Fixture f = buildFixture();
    return f;
}
// Calls fixture() for its names, so the order of the first calls does not matter.
std::vector<TermClass>& termClasses() {
    static std::vector<TermClass> classes = makeTerms(fixture().trackNames);
    return classes;
}
std::map<std::string, Figures>& results() {
    static std::map<std::string, Figures> r;
    return r;
}

// Every term of one class through the search service, as the app sends it.
void BM_IndexQueries(benchmark::State& state) {
    // The argument is an index into termClasses(), so the ranges given at registration must match
    // the number of classes.
    const TermClass& terms = termClasses()[static_cast<size_t>(state.range(0))];
    auto service = EmbeddedSearchService::open(fixture().path,
                                               [] { return std::optional<QString>(searcher); });
    if (!service) {
        state.SkipWithError(qPrintable(service.error().toString()));
        return;
    }
    LKAlgoliaManager manager;
    manager.setCurrentUserUid([] { return searcher; });
    QObject context;
    std::vector<double> ms;
    double hits = 0;
    for (auto _ : state) {
        // Starting afresh keeps the figures to one pass over the terms, the last one, however many
        // iterations are registered.
        ms.clear();
        hits = 0;
        for (const QString& term : terms.terms) {
            // The query is built before the clock starts, so the manager's own work is not in the
            // figure.
            const SearchQuery query = manager.buildQuery(QStringLiteral("tracks"), term);
            // The callback writes to this and to `hits` by reference. The loop below does not
            // leave this scope until the callback has run, which keeps both alive for it.
            bool done = false;
            const auto start = Clock::now();
            (*service)->search(query, &context, [&](Result<SearchResponse> r) {
                done = true;
                if (!r) {
                    std::fprintf(stderr, "search failed: %s\n", qPrintable(r.error().toString()));
                    std::abort();
                }
                hits += static_cast<double>(r->hits.size());
            });
            // Turns the asynchronous answer into a blocking call by running the event loop,
            // sleeping between events. The time of delivery through the loop is thus part of the
            // figure, as the app would see it.
            while (!done) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    // Makes the class's entry if it is not there yet and sets just the fields measured here,
    // leaving those of the other benchmarks alone.
    Figures& f = results()[terms.name];
    f.p50 = percentile(ms, 0.50);
    f.p99 = percentile(ms, 0.99);
    f.max = *std::max_element(ms.begin(), ms.end());
    f.meanHits = hits / static_cast<double>(terms.terms.size());
    state.counters["p50_ms"] = f.p50;
    state.counters["p99_ms"] = f.p99;
    state.counters["max_ms"] = f.max;
    state.counters["hits"] = f.meanHits;
    state.SetLabel(terms.name);
}

// The same queries through the reader on this thread, for the processor time
// each one takes (on a busy machine the wall-clock figures above also hold
// the time other processes had the processor).
void BM_ReaderCpu(benchmark::State& state) {
    const TermClass& terms = termClasses()[static_cast<size_t>(state.range(0))];
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(
              QFile::encodeName(fixture().path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
          db,
          "open");
    // Declared outside the inner block because the values are read after it. The block ends the
    // reader's life before the connection it was given is closed.
    std::vector<double> cpu;
    {
        searchindex::SearchIndexReader reader(db);
        LKAlgoliaManager manager;
        manager.setCurrentUserUid([] { return searcher; });
        for (auto _ : state) {
            cpu.clear();
            for (const QString& term : terms.terms) {
                const SearchQuery query = manager.buildQuery(QStringLiteral("tracks"), term);
                const double start = threadCpuMs();
                auto result = reader.search(query, searcher);
                cpu.push_back(threadCpuMs() - start);
                benchmark::DoNotOptimize(result);
            }
        }
    }
    sqlite3_close(db);
    Figures& f = results()[terms.name];
    f.cpuP50 = percentile(cpu, 0.50);
    f.cpuP99 = percentile(cpu, 0.99);
    state.counters["cpu_p50_ms"] = f.cpuP50;
    state.counters["cpu_p99_ms"] = f.cpuP99;
    state.SetLabel(terms.name);
}

// The plain scan: every track name that contains the term, case-folded by SQL.
void BM_ScanQueries(benchmark::State& state) {
    const TermClass& terms = termClasses()[static_cast<size_t>(state.range(0))];
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(
              QFile::encodeName(fixture().path).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
          db,
          "open");
    sqlite3_stmt* scan = nullptr;
    check(sqlite3_prepare_v2(db,
                             "SELECT id, name FROM baseline_names WHERE collection = 'tracks' AND "
                             "lower(name) LIKE ?1",
                             -1,
                             &scan,
                             nullptr),
          db,
          "prepare");
    std::vector<double> ms;
    for (auto _ : state) {
        ms.clear();
        for (int i = 0; i < baselineQueriesPerClass; ++i) {
            // The terms hold letters, digits and at most a space between two words, so neither of
            // the LIKE wildcards can occur in them and no escaping is needed. "Mix" becomes
            // "%mix%".
            const QByteArray pattern =
                (QLatin1Char('%') + terms.terms[static_cast<size_t>(i)].toLower() +
                 QLatin1Char('%'))
                    .toUtf8();
            const auto start = Clock::now();
            sqlite3_bind_text(scan, 1, pattern.constData(), -1, SQLITE_TRANSIENT);
            int rows = 0;
            // Steps through all matching rows with no limit, so the time is that of a complete
            // scan whether the term is common or rare.
            while (sqlite3_step(scan) == SQLITE_ROW) {
                ++rows;
            }
            sqlite3_reset(scan);
            benchmark::DoNotOptimize(rows);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    sqlite3_finalize(scan);
    sqlite3_close(db);
    Figures& f = results()[terms.name];
    f.scanP50 = percentile(ms, 0.50);
    state.counters["p50_ms"] = f.scanP50;
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.SetLabel(terms.name);
}

// Commits 5,000 new tracks through the document store; range(0): with the
// index writer.
void BM_StoreWrites(benchmark::State& state) {
    constexpr int tracks = 5000;
    // 5,000 tracks make 20 commits. The batch size must divide the number of tracks, since the
    // inner loop below fills a whole batch without checking the end of the list.
    constexpr int batchSize = 250;
    const bool withIndex = state.range(0) != 0;
    // The same seed in both runs gives the same names with and without the index, and they are
    // made before the clock starts.
    NameGenerator names(7);
    std::vector<QString> trackNames;
    for (int i = 0; i < tracks; ++i) {
        trackNames.push_back(names.track());
    }
    double seconds = 0;
    for (auto _ : state) {
        // A new directory gives each pass an empty store. It is declared before the store, so the
        // store is destroyed first and the directory removed after it.
        QTemporaryDir dir;
        EmbeddedDocumentStore::Options options;
        // The writer is attached as a commit observer, and this is the one difference between the
        // two runs.
        if (withIndex) {
            options.commitObservers.push_back(std::make_shared<searchindex::SearchIndexWriter>());
        }
        auto store = EmbeddedDocumentStore::open(
            dir.filePath(QStringLiteral("store.db")),
            [] { return std::optional<QString>(searcher); },
            options);
        if (!store) {
            state.SkipWithError(qPrintable(store.error().toString()));
            return;
        }
        QObject context;
        // Commits one batch and runs the event loop until it is answered, so batches never overlap
        // and the clock covers finished commits. A failed commit ends the program.
        const auto commitOrDie = [&](WriteBatch batch) {
            bool done = false;
            (*store)->commit(std::move(batch), &context, [&](Status status) {
                if (!status) {
                    std::fprintf(
                        stderr, "commit failed: %s\n", qPrintable(status.error().toString()));
                    std::abort();
                }
                done = true;
            });
            while (!done) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        };
        // The playlist the tracks go to, and its set (the access rules make a
        // track only in a playlist its maker may write).
        const DocumentReference owner(QStringLiteral("users/") + searcher);
        const DocumentReference set(QStringLiteral("sets/bench"));
        const DocumentReference playlist(QStringLiteral("playlists/bench"));
        {
            WriteBatch parents;
            ValueMap setData = createSetsRecordData(
                {.ownerRef = owner, .setName = QStringLiteral("Bench"), .isDeleted = false});
            ValueMap listData = createPlaylistsRecordData({.setRef = set,
                                                           .isDeleted = false,
                                                           .playlistName = QStringLiteral("Bench"),
                                                           .ownerRef = owner});
            for (ValueMap* data : {&setData, &listData}) {
                data->insert(QStringLiteral("read_allowed"), ValueList{searcher});
                data->insert(QStringLiteral("write_allowed"), ValueList{searcher});
            }
            parents.set(set, std::move(setData));
            parents.set(playlist, std::move(listData));
            // The parents are committed before the clock starts, so they are not part of the
            // figure, and the tracks find them in place.
            commitOrDie(std::move(parents));
        }
        const auto start = Clock::now();
        for (int first = 0; first < tracks; first += batchSize) {
            WriteBatch batch;
            for (int i = first; i < first + batchSize; ++i) {
                ValueMap data = createTracksRecordData({
                    .playlistRef = playlist,
                    .order = static_cast<double>(i),
                    .ownerRef = DocumentReference(QStringLiteral("users/") + searcher),
                    .trackName = trackNames[static_cast<size_t>(i)],
                    .isDeleted = false,
                });
                data.insert(QStringLiteral("created_at"), Value::serverTimestamp());
                data.insert(QStringLiteral("read_allowed"), ValueList{searcher});
                data.insert(QStringLiteral("write_allowed"), ValueList{searcher});
                batch.set(DocumentStore::newDocument(CollectionReference(QStringLiteral("tracks"))),
                          std::move(data));
            }
            commitOrDie(std::move(batch));
        }
        // Includes making the records and batches in memory as well as the commits. That part is
        // the same in both runs, so it lowers their ratio a little but does not change their
        // difference.
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    (withIndex ? writeFigures().withIndexSeconds : writeFigures().withoutIndexSeconds) = seconds;
    state.counters["tracks_per_s"] = tracks / seconds;
    state.SetLabel(withIndex ? "with the index writer" : "without");
}

// --- Long terms -----------------------------------------------------------------
//
// A term is cut to its first 512 code points, so a pasted text costs about
// what a term of 512 characters costs. Each iteration times one long term
// and one short term (the next 3-character term of the classes above) back
// to back through the reader on this thread, in alternating order; the
// figure is the ratio of their medians (processor time of the thread).

struct LongTerm {
    const char* name;
    QString term;
};

std::vector<LongTerm> makeLongTerms(const std::vector<QString>& names) {
    std::mt19937_64 random(11);
    const auto pickName = [&] {
        return names[std::uniform_int_distribution<size_t>(0, names.size() - 1)(random)];
    };
    QString pasted;
    // The count grows inside the loop by the words of whole names, so the text can run past 40,000
    // by part of a name. A name without words adds nothing and another is drawn.
    for (int count = 0; count < 40000;) {
        for (const QString& w : words(pickName())) {
            pasted += w + QLatin1Char(' ');
            ++count;
        }
    }
    QString letters;
    for (int i = 0; letters.size() < 512; ++i) {
        letters += QChar(u'a' + i % 26) + QString(QLatin1Char(' '));
    }
    const QString name = pickName();
    // The number of repeats is rounded up so that the text reaches 512 characters: a name of 15
    // characters takes 16 with its space, and 512 / 16 + 1 = 33 copies give 528. The order of the
    // entries is that of the benchmark's arguments 0 to 2.
    return {{"40,000 pasted words", pasted},
            {"512 one-letter words", letters.left(512)},
            {"one name repeated", (name + QLatin1Char(' ')).repeated(512 / (name.size() + 1) + 1)}};
}

struct LongTermFigures {
    double longMs = 0;
    double shortMs = 0;
    double hits = 0;
};
// Keyed by the index into longTerms(), from which printSummary gets the name again; the map's
// order keeps the lines in the order of the terms.
std::map<int, LongTermFigures>& longTermResults() {
    static std::map<int, LongTermFigures> r;
    return r;
}
const std::vector<LongTerm>& longTerms() {
    static const std::vector<LongTerm> terms = makeLongTerms(fixture().trackNames);
    return terms;
}

void BM_LongTerm(benchmark::State& state) {
    const LongTerm& term = longTerms()[static_cast<size_t>(state.range(0))];
    const std::vector<QString>& shortTerms = termClasses()[2].terms; // 3 characters
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(
              QFile::encodeName(fixture().path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
          db,
          "open");
    std::vector<double> longCpu;
    std::vector<double> shortCpu;
    double hits = 0;
    {
        searchindex::SearchIndexReader reader(db);
        LKAlgoliaManager manager;
        manager.setCurrentUserUid([] { return searcher; });
        // Times one search and adds its processor time to `into`, leaving the building of the
        // query out. It returns the number of hits and ends the program if the search fails.
        const auto timed = [&](const QString& text, std::vector<double>& into) {
            const SearchQuery query = manager.buildQuery(QStringLiteral("tracks"), text);
            const double start = threadCpuMs();
            auto result = reader.search(query, searcher);
            into.push_back(threadCpuMs() - start);
            if (!result) {
                std::fprintf(stderr, "search failed: %s\n", qPrintable(result.error().toString()));
                std::abort();
            }
            return result->hits.size();
        };
        size_t next = 0;
        for (auto _ : state) {
            const QString& shortTerm = shortTerms[next++ % shortTerms.size()];
            // `next` has already been raised, so the first pass runs the short term first, the
            // second the long one, and so on. Over 200 passes each order occurs 100 times, which
            // spreads any gain from caches warmed by the other search evenly over both.
            if (next % 2 == 0) {
                hits = static_cast<double>(timed(term.term, longCpu));
                timed(shortTerm, shortCpu);
            } else {
                timed(shortTerm, shortCpu);
                hits = static_cast<double>(timed(term.term, longCpu));
            }
            // Reports the long term's processor time alone, turned from milliseconds into the
            // seconds the library expects. The short term shows up in the counters.
            state.SetIterationTime(longCpu.back() / 1e3);
        }
    }
    sqlite3_close(db);
    LongTermFigures& f = longTermResults()[static_cast<int>(state.range(0))];
    f.longMs = percentile(longCpu, 0.5);
    f.shortMs = percentile(shortCpu, 0.5);
    f.hits = hits;
    state.counters["cpu_p50_ms"] = f.longMs;
    state.counters["short_p50_ms"] = f.shortMs;
    state.counters["ratio"] = f.longMs / f.shortMs;
    state.SetLabel(term.name);
}

// One iteration is enough here and for the three benchmarks below, because each pass already holds
// many operations and takes its own times.
BENCHMARK(BM_StoreWrites)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexQueries)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderCpu)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanQueries)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond);
// With one sample of each kind per iteration, the 200 iterations are what the medians are taken
// over.
BENCHMARK(BM_LongTerm)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

void printSummary() {
    const Fixture& f = fixture();
    std::printf(
        "\nFixture: %d sets, %d playlists, %d tracks; %lld postings; file %.0f MB%s\n",
        setCount,
        playlistCount,
        trackCount,
        static_cast<long long>(f.postings),
        static_cast<double>(f.fileBytes) / 1e6,
        f.buildSeconds > 0
            ? qPrintable(
                  QStringLiteral("; built in %1 s (%2 documents/s)")
                      .arg(f.buildSeconds, 0, 'f', 1)
                      .arg((setCount + playlistCount + trackCount) / f.buildSeconds, 0, 'f', 0))
            : "; reused");
    const WriteFigures& w = writeFigures();
    // The comparison needs both runs; with a filter that leaves one out, the line is not printed.
    if (w.withIndexSeconds > 0 && w.withoutIndexSeconds > 0) {
        std::printf("Writes: 5,000 new tracks through the store in %.2f s with the index, %.2f s "
                    "without (%.2fx the time, %.2f ms more per track)\n",
                    w.withIndexSeconds,
                    w.withoutIndexSeconds,
                    w.withIndexSeconds / w.withoutIndexSeconds,
                    (w.withIndexSeconds - w.withoutIndexSeconds) * 1000.0 / 5000.0);
    }
    double load[3] = {0, 0, 0};
    // The call returns how many averages it could fetch, or -1. The first one, printed here,
    // covers the last minute.
    if (getloadavg(load, 3) > 0) {
        std::printf("Load average during the run: %.2f (2 cores here)\n", load[0]);
    }
    std::printf("%-14s %8s %8s %8s %6s %8s %8s %9s %9s  %s\n",
                "class",
                "p50 ms",
                "p99 ms",
                "max ms",
                "hits",
                "cpu p50",
                "cpu p99",
                "scan p50",
                "speed-up",
                "goals (p99 <= 5 ms; >= 20x from 3 characters)");
    // Goes by termClasses() and not by the results map, whose keys are sorted by their text.
    for (const TermClass& c : termClasses()) {
        const Figures& r = results()[c.name];
        // Compares medians: a scan of 40 ms against 0.5 ms through the index gives 80x.
        const double speedUp = r.scanP50 / r.p50;
        // Means the classes that have the speed-up goal, which are 3 characters, 5 characters and
        // two words. It has nothing to do with the terms of BM_LongTerm.
        const bool longTerm =
            std::string(c.name) != "1 character" && std::string(c.name) != "2 characters";
        // With a p99 of 4 ms and a speed-up of 18x, "2 characters" has met its goal, while "3
        // characters" has missed it.
        const bool ok = r.p99 <= 5.0 && (!longTerm || speedUp >= 20.0);
        std::printf("%-14s %8.3f %8.3f %8.3f %6.1f %8.3f %8.3f %9.2f %8.0fx  %s\n",
                    c.name,
                    r.p50,
                    r.p99,
                    r.max,
                    r.meanHits,
                    r.cpuP50,
                    r.cpuP99,
                    r.scanP50,
                    speedUp,
                    ok ? "met" : "MISSED");
    }
    if (!longTermResults().empty()) {
        std::printf("Long terms (cut to 512 code points), processor time, medians, against a "
                    "3-character term timed alongside:\n");
    }
    for (const auto& [index, lt] : longTermResults()) {
        std::printf("  %-22s %8.3f ms (%3.0f hits)  short %7.3f ms  ratio %.1fx\n",
                    longTerms()[static_cast<size_t>(index)].name,
                    lt.longMs,
                    lt.hits,
                    lt.shortMs,
                    lt.longMs / lt.shortMs);
    }
}

} // namespace
} // namespace tc

int main(int argc, char** argv) {
    // Must exist before the fixture is made, which asks it for the executable's directory, and
    // before the benchmarks run the event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows, so whatever is left is a mistake. Stopping here
    // reports a mistyped flag before a build that may take minutes.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    tc::fixture(); // build (or reuse) before anything is timed
    // To look into single terms: the terms of each class, one per line.
    if (const QString dir = qEnvironmentVariable("TUNECRATE_BENCH_TERMS_DIR"); !dir.isEmpty()) {
        int i = 0;
        for (const tc::TermClass& c : tc::termClasses()) {
            // The number in the file name is the class index, terms_0.txt to terms_4.txt, the same
            // as the benchmark argument. The directory is not created, and a file that cannot be
            // opened is passed over without a message.
            QFile file(QDir(dir).filePath(QStringLiteral("terms_%1.txt").arg(i++)));
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                for (const QString& term : c.terms) {
                    file.write(term.toUtf8() + '\n');
                }
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Comes after all the runs, because it puts together on one line what separate benchmarks have
    // stored for a class.
    tc::printSummary();
    return 0;
}
