// The embedded search index at ten times today's library, notes included.
//
// Fixture: 20,000 sets, 200,000 playlists, 2,000,000 tracks (the names of
// search_names.h, 70% readable by the searcher, 5% soft-deleted) and
// 5,000,000 markers with notes (review lines such as "the bridge is flat at
// 1:12", one to three lines, some markdown), each note on a random track and
// readable by that track's readers, written by the same index writer the
// document store runs inside its commits, in transactions of 50,000
// documents. TUNECRATE_BENCH_SCALE (default 1) scales every count (0.01
// gives a 1% fixture, to try the benchmark quickly).
//
// The fixture is kept out of the checkout, in TUNECRATE_BENCH_CACHE, else
// $XDG_CACHE_HOME/tunecrate-bench (~/.cache/tunecrate-bench; as root
// /var/cache/tunecrate-bench), and reused while its version and scale are
// unchanged. Before building it, a probe of 1/200 of it is built and
// measured; when the whole would take more than TUNECRATE_BENCH_MAX_GB
// (default 3) or more than half the free disk, the benchmark reports the
// probe's figures and the projection, and stops without building it.
//
// Measured (same run):
//   - queries per term class (1, 2, 3 and 5 characters, two words) on the
//     tracks index and on the notes index, through EmbeddedSearchService as
//     the app sends them: p50, p99;
//   - the baseline: lower(x) LIKE '%term%' over a plain table of the same
//     track names and of the same notes, for the first 10 terms of each
//     class; the speed-up is the scan's median over the index's median;
//   - the index's write cost per note: the writer's time per marker while the
//     fixture is built (at the fixture's size), and 5,000 markers committed
//     through the embedded document store in batches of 250 with and without
//     the writer.
//
// Goals: p99 <= 2 ms in every class, notes included; >= 100x the scan;
// <= 0.2 ms per note written.
#include "core/records/markers_record.h"
#include "core/records/playlists_record.h"
#include "core/records/sets_record.h"
#include "core/records/tracks_record.h"
#include "core/search/embedded_search_service.h"
#include "core/search/lk_algolia_manager.h"
#include "core/search/search_index_writer.h"
#include "core/store/embedded_document_store.h"
#include "search_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <sqlite3.h>
#include <unistd.h>

namespace tc {
namespace {

using Clock = std::chrono::steady_clock;

// Bump when the generated data changes.
constexpr int fixtureVersion = 1;
// Documents per transaction while the fixture is built. The progress line comes once per 20 of
// these, at multiples of 1,000,000 documents; at scale 0.01 (72,200 documents) one commit falls
// inside the loops and no progress line is printed.
constexpr int batchDocuments = 50000;
// Terms per class given to the table scan, which goes through the whole table for each one. With
// 10 timings the median that percentile() picks is the sixth smallest.
constexpr int baselineTerms = 10;
// The most terms a class gets, and so the most timed queries. With 500 timings p99 is values[495],
// so four slower queries can lie above it.
constexpr int queriesPerClass = 500;

// Ends the process with status 1 on anything but OK, ROW or DONE, so callers go on without looking
// at a result. ROW and DONE pass because sqlite3_step results come through here too: an insert
// that worked ends in DONE.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void exec(sqlite3* db, const char* sql) {
    check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

// The counterpart of check() for the Status results of the index writer and the store: a failed
// write ends the run, since figures taken after it would mean nothing.
void mustBeOk(const Status& status) {
    if (!status) {
        std::fprintf(stderr, "%s\n", qPrintable(status.error().toString()));
        std::exit(1);
    }
}

struct Counts {
    qint64 sets;
    qint64 playlists;
    qint64 tracks;
    qint64 markers;
    qint64 documents() const { return sets + playlists + tracks + markers; }
};

// Scales the four counts and rounds them, with a floor of 1. The floor keeps at least one track
// for the markers to go on and one sample text of each kind. The probe at scale 0.01 asks for
// 0.00005 and gets 1 set, 10 playlists, 100 tracks and 250 markers.
Counts countsAt(double scale) {
    const auto at = [scale](double n) { return std::max<qint64>(1, std::llround(n * scale)); };
    return {at(20'000), at(200'000), at(2'000'000), at(5'000'000)};
}

// Review lines of the kind people leave on a take.
class NoteGenerator {
public:
    explicit NoteGenerator(NameGenerator& names) : m_names(names) {}

    QString note() {
        QStringList lines;
        // number(n) is used as a draw from 1 to n. With even draws, seven notes in ten take the
        // first branch and a third of the others get one line as well: about 80% have one line,
        // 10% two and 10% three.
        const int count = m_names.number(10) <= 7 ? 1 : m_names.number(3);
        for (int i = 0; i < count; ++i) {
            lines << line();
        }
        return lines.join(QLatin1Char('\n'));
    }

private:
    // Picks one word of a list that must not be empty. number() counts from 1, hence the -1 to
    // turn the draw into an index.
    QString pick(std::initializer_list<const char*> words) {
        const auto i = static_cast<size_t>(m_names.number(static_cast<int>(words.size())) - 1);
        return QString::fromUtf8(*(words.begin() + i));
    }
    QString line() {
        const QString part = pick({"bridge",
                                   "chorus",
                                   "verse",
                                   "intro",
                                   "outro",
                                   "solo",
                                   "drop",
                                   "hook",
                                   "break",
                                   "vocals",
                                   "kick",
                                   "snare",
                                   "bass",
                                   "pad"});
        const QString problem = pick({"flat",
                                      "sharp",
                                      "late",
                                      "early",
                                      "muddy",
                                      "harsh",
                                      "quiet",
                                      "loud",
                                      "clipping",
                                      "perfect",
                                      "rushed",
                                      "dragging"});
        // Cases 1 to 5 are named and default takes the sixth draw. Three of the shapes carry
        // markdown (bold, a link, a list item), so the indexed text is not just plain words.
        switch (m_names.number(6)) {
        case 1:
            return QStringLiteral("the %1 is %2").arg(part, problem);
        case 2:
            // The first arg() fills %1 and %2, the next two fill %3 and %4. The seconds are padded
            // to two digits: kick, late, 3 and 7 give "**kick** late at 3:07".
            return QStringLiteral("**%1** %2 at %3:%4")
                .arg(part, problem)
                .arg(m_names.number(9))
                .arg(m_names.number(59), 2, 10, QLatin1Char('0'));
        case 3:
            return QStringLiteral("%1 %2 - try %3").arg(m_names.word(), part, m_names.word());
        case 4:
            return QStringLiteral("%1 sounds %2, see [%3](https://example.com/%4)")
                .arg(part, problem, m_names.word(), QString::number(m_names.number(999)));
        case 5:
            return QStringLiteral("- %1 %2 %3").arg(m_names.word(), m_names.word(), problem);
        default:
            return QStringLiteral("%1 in the %2, %3 %4")
                .arg(problem, part, m_names.music(), m_names.word());
        }
    }
    // Held by reference, so the NameGenerator must outlive this object. Notes and names draw from
    // one random sequence: an extra draw in a note changes everything generated after it.
    NameGenerator& m_names;
};

ValueMap
documentOf(const QString& nameKey, const QString& name, const QStringList& readers, bool deleted) {
    // The shared shape of set, playlist and track documents, which differ here in the key of the
    // name. readers must not be empty: its first entry becomes the owner, and the whole list goes
    // into both read_allowed and write_allowed. The creation time is a constant, so the same draws
    // give the same document.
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

ValueMap markerOf(const QString& note, qint64 n, const QString& owner, bool deleted) {
    // Spreads the markers over ten minutes: n = 1234 gives 34.25, stored as 34 in the whole-number
    // field and as 34.25 in the double. The quarter second keeps the two fields different. The
    // times below advance by 1 ms per marker. Unlike documentOf(), the map holds no read_allowed
    // list.
    const double seconds = static_cast<double>(n % 600) + 0.25;
    return ValueMap{
        {QStringLiteral("note_as_markdown"), note},
        {QStringLiteral("timeline_location_in_seconds"), static_cast<qint64>(seconds)},
        {QStringLiteral("timeline_location_in_seconds_as_double"), seconds},
        {QStringLiteral("owner_ref"), DocumentReference(QStringLiteral("users/") + owner)},
        {QStringLiteral("created_by"), DocumentReference(QStringLiteral("users/") + owner)},
        {QStringLiteral("updated_by"), DocumentReference(QStringLiteral("users/") + owner)},
        {QStringLiteral("created_at"),
         Timestamp::fromMicroseconds(1'700'000'000'000'000 + n * 1000)},
        {QStringLiteral("updated_at"),
         Timestamp::fromMicroseconds(1'700'000'000'000'000 + n * 1000)},
        {QStringLiteral("is_deleted"), deleted},
    };
}

struct Built {
    QString path;
    std::vector<QString> sampleTrackNames; // every 100th
    std::vector<QString> sampleNotes;      // every 100th
    double seconds = 0;                    // 0 when reused
    double noteWriterMs = 0;               // the writer's time per marker
    qint64 bytes = 0;
};

// Builds (or reuses) the fixture at `counts` in `path`.
Built build(const QString& path, const Counts& counts, bool reuse) {
    // When an existing file is reused, db stays null and the same loops run without writing: put,
    // baseline and wrote do nothing, while the generators still draw their sequence and refill the
    // sample lists.
    Built built;
    built.path = path;
    // The fixed seed is what ties a reused file to the samples. Changing it, or the order or
    // number of draws below, gives samples that no longer match a file built earlier, so
    // fixtureVersion has to change with it.
    NameGenerator names(20270105);
    NoteGenerator notes(names);
    // The probes pass reuse = false and so replace whatever stands at their path.
    const bool exists = reuse && QFileInfo::exists(path);
    sqlite3* db = nullptr;
    if (!exists) {
        QFile::remove(path);
        check(sqlite3_open(QFile::encodeName(path).constData(), &db), db, "open");
        // Settings for a fast bulk load. synchronous=OFF skips waiting for the disk, which a file
        // that can be generated again can afford. A negative cache_size is in KiB, so this is 256
        // MiB.
        exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA cache_size=-262144");
        // The scan's tables live in the same file as the index, so Built::bytes and the projected
        // size include them.
        exec(db,
             "CREATE TABLE baseline_names(id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
             "CREATE TABLE baseline_notes(id INTEGER PRIMARY KEY, note TEXT NOT NULL)");
    }
    searchindex::SearchIndexWriter writer;
    sqlite3_stmt* name = nullptr;
    sqlite3_stmt* note = nullptr;
    if (db) {
        // The writer is attached before the first BEGIN and detached after the last COMMIT. The
        // callback passed here does nothing and reports success.
        mustBeOk(writer.attach(db, [](const QString&, const auto&) { return Status(Done{}); }));
        check(sqlite3_prepare_v2(
                  db, "INSERT INTO baseline_names(name) VALUES(?1)", -1, &name, nullptr),
              db,
              "prepare");
        check(sqlite3_prepare_v2(
                  db, "INSERT INTO baseline_notes(note) VALUES(?1)", -1, &note, nullptr),
              db,
              "prepare");
        // From here to the final COMMIT a transaction is open around the writes; wrote() closes
        // one and opens the next at once.
        exec(db, "BEGIN");
    }
    const auto start = Clock::now();
    Clock::duration noteTime{};
    qint64 written = 0;
    // Called once after each document. The count goes up only while building, because the test of
    // db comes first and short-circuits. Documents 50,000, 100,000 and so on end a transaction;
    // the rest that does not fill a batch is left to the COMMIT after the loops.
    const auto wrote = [&] {
        if (db && ++written % batchDocuments == 0) {
            exec(db, "COMMIT");
            exec(db, "BEGIN");
            if (written % (batchDocuments * 20) == 0) {
                std::fprintf(stderr,
                             "  built %lld of %lld documents\n",
                             static_cast<long long>(written),
                             static_cast<long long>(counts.documents()));
            }
        }
    };
    // The data argument is made by the caller even when nothing is written. That is needed: making
    // it draws from the generators, and skipping those draws on reuse would shift the later names.
    const auto put = [&](const QString& reference, const ValueMap& data) {
        if (db) {
            mustBeOk(writer.documentWritten(db, DocumentReference(reference), &data));
        }
    };
    const auto baseline = [&](sqlite3_stmt* insert, const QString& text) {
        if (!db) {
            return;
        }
        // The bytes belong to this local, so SQLITE_TRANSIENT has SQLite take its own copy. The
        // reset after the step makes the prepared insert ready for the next text.
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(insert, 1, utf8.constData(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    };
    // The names are generated the same way whether or not the file is
    // reused, so the samples are the fixture's.
    for (qint64 i = 0; i < counts.sets; ++i) {
        const QStringList readers = names.readers();
        put(QStringLiteral("sets/s%1").arg(i),
            documentOf(QStringLiteral("set_name"), names.set(), readers, names.deleted()));
        wrote();
    }
    for (qint64 i = 0; i < counts.playlists; ++i) {
        const QStringList readers = names.readers();
        put(QStringLiteral("playlists/p%1").arg(i),
            documentOf(
                QStringLiteral("playlist_name"), names.playlist(), readers, names.deleted()));
        wrote();
    }
    // Kept in memory for the marker loop, where a marker takes the first reader of its track as
    // owner. At scale 1 this is 2,000,000 lists.
    std::vector<QStringList> trackReaders;
    trackReaders.reserve(static_cast<size_t>(counts.tracks));
    for (qint64 i = 0; i < counts.tracks; ++i) {
        const QString track = names.track();
        trackReaders.push_back(names.readers());
        put(QStringLiteral("tracks/t%1").arg(i),
            documentOf(QStringLiteral("track_name"), track, trackReaders.back(), names.deleted()));
        baseline(name, track);
        // The first item is always a sample, so a fixture with any tracks has at least one. At
        // scale 1 this keeps 20,000 track names, and the same step below 50,000 notes.
        if (i % 100 == 0) {
            built.sampleTrackNames.push_back(track);
        }
        wrote();
    }
    for (qint64 i = 0; i < counts.markers; ++i) {
        // The range needs at least one track, which the floor in countsAt() gives. The draw uses
        // the shared random source and so is part of the sequence that reuse repeats.
        const qint64 track =
            std::uniform_int_distribution<qint64>(0, counts.tracks - 1)(names.random());
        const QString text = notes.note();
        const ValueMap data = markerOf(
            text, i, trackReaders[static_cast<size_t>(track)].front(), names.number(100) <= 3);
        // The timed part is put() alone: building the reference and the writer's work. Generating
        // the note, the insert into the scan's table and the COMMIT in wrote() stay outside
        // noteWriterMs.
        const auto before = Clock::now();
        put(QStringLiteral("tracks/t%1/markers/m%2").arg(track).arg(i), data);
        noteTime += Clock::now() - before;
        baseline(note, text);
        if (i % 100 == 0) {
            built.sampleNotes.push_back(text);
        }
        wrote();
    }
    if (db) {
        // The order matters: the last partial batch is committed, the statements are finalized and
        // the writer detached before the connection closes, as sqlite3_close refuses a connection
        // that still has open statements.
        exec(db, "COMMIT");
        sqlite3_finalize(name);
        sqlite3_finalize(note);
        writer.detach(db);
        // Moves what is still in the write-ahead log into the main file and empties the log. The
        // size read below is that of the main file alone and would miss pages left in the log.
        exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        sqlite3_close(db);
        // Measured after the checkpoint and the close, so it is the whole build. A value above 0
        // is also how run() tells a build from a reuse.
        built.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // The floor of 1 avoids dividing by zero in the names-only probe, which has no markers.
        built.noteWriterMs = std::chrono::duration<double, std::milli>(noteTime).count() /
                             static_cast<double>(std::max<qint64>(1, counts.markers));
    }
    built.bytes = QFileInfo(path).size();
    return built;
}

QString cacheFolder() {
    // An explicit folder wins. Otherwise the effective user decides, so a run with root rights
    // uses the system-wide cache even when started from another account. The folder is created if
    // it is not there.
    QString dir = qEnvironmentVariable("TUNECRATE_BENCH_CACHE");
    if (dir.isEmpty()) {
        dir = geteuid() == 0
                  ? QStringLiteral("/var/cache/tunecrate-bench")
                  : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                        QStringLiteral("/tunecrate-bench");
    }
    QDir().mkpath(dir);
    return dir;
}

// Takes the vector by value because it sorts it; the caller's order is kept. The index is p times
// the size, cut down to a whole number and held to the last element: 500 values at 0.99 give index
// 495, and p = 1 gives the maximum. An empty vector gives 0, which also keeps size() - 1 from
// wrapping.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t i =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[i];
}

// Splits at everything that is neither letter nor number, so markdown signs and punctuation drop
// out: "**kick** late at 3:07" gives kick, late, at, 3 and 07. Upper and lower case are kept.
std::vector<QString> wordsOf(const QString& text) {
    std::vector<QString> out;
    QString current;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            current += c;
        } else if (!current.isEmpty()) {
            out.push_back(current);
            current.clear();
        }
    }
    // A word that runs to the end of the text has no separator after it to push it.
    if (!current.isEmpty()) {
        out.push_back(current);
    }
    return out;
}

struct TermClass {
    QString name;
    std::vector<QString> terms;
};

// Terms of 1, 2, 3 and 5 characters: starts of words of the texts (what a
// user types); two words: a word and the start of the next one.
std::vector<TermClass> termsOf(const std::vector<QString>& texts, std::uint64_t seed) {
    // Seeded by the caller, so a given list of texts yields the same terms in each run with the
    // same build. The same term may be drawn more than once.
    std::mt19937_64 random(seed);
    // An index from 0 to n - 1. n must not be 0, as n - 1 would wrap; the callers below test their
    // word lists first, and texts must hold at least one entry.
    const auto pick = [&random](size_t n) {
        return std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
    std::vector<TermClass> classes;
    for (int length : {1, 2, 3, 5}) {
        TermClass c{QStringLiteral("%1 character%2")
                        .arg(length)
                        .arg(length > 1 ? QStringLiteral("s") : QString()),
                    {}};
        // The cap on tries ends the loop when the texts have too few long words, as a very small
        // fixture may; the class then has fewer than 500 terms, or none.
        for (int tries = 0; c.terms.size() < queriesPerClass && tries < 100000; ++tries) {
            std::vector<QString> ws = wordsOf(texts[pick(texts.size())]);
            // Words shorter than the wanted length go first. Otherwise left(5) of "kick" would put
            // a 4-character term into the 5-character class.
            std::erase_if(ws, [length](const QString& w) { return w.size() < length; });
            if (!ws.empty()) {
                c.terms.push_back(ws[pick(ws.size())].left(length));
            }
        }
        classes.push_back(std::move(c));
    }
    TermClass two{QStringLiteral("two words"), {}};
    for (int tries = 0; two.terms.size() < queriesPerClass && tries < 100000; ++tries) {
        const std::vector<QString> ws = wordsOf(texts[pick(texts.size())]);
        if (ws.size() >= 2) {
            // Stops one short of the last word so that first + 1 exists. For "the bridge is flat"
            // first is 0, 1 or 2.
            const size_t first = pick(ws.size() - 1);
            const QString& second = ws[first + 1];
            // The second word is cut to between 1 character and its full length, like a word still
            // being typed: "bridge" and "is" give "bridge i" or "bridge is".
            two.terms.push_back(
                ws[first] + QLatin1Char(' ') +
                second.left(static_cast<qsizetype>(1 + pick(static_cast<size_t>(second.size())))));
        }
    }
    classes.push_back(std::move(two));
    return classes;
}

// Every term through the service as the app sends it; milliseconds each.
std::vector<double>
timeQueries(SearchService& service, const QString& index, const std::vector<QString>& terms) {
    // A manager of its own, not the shared instance, with the searcher as current user. Building
    // the query happens before the clock starts, so the timings cover the service alone.
    LKAlgoliaManager manager;
    manager.setCurrentUserUid([] { return searcher; });
    QObject context;
    std::vector<double> ms;
    for (const QString& term : terms) {
        const SearchQuery query = manager.buildQuery(index, term);
        bool done = false;
        const auto start = Clock::now();
        // The callback writes to locals of this loop, which stay alive because the loop below does
        // not end before done is set. One query is in flight at a time, so no timing includes
        // waiting behind another.
        service.search(query, &context, [&](Result<SearchResponse> r) {
            done = true;
            if (!r) {
                std::fprintf(stderr, "search failed: %s\n", qPrintable(r.error().toString()));
                std::exit(1);
            }
        });
        while (!done) {
            // Sleeps until an event arrives instead of spinning. The time to deliver the answer
            // through the event loop is thus part of the figure.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return ms;
}

std::vector<double>
timeScans(const QString& path, const char* sql, const std::vector<QString>& terms) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
          db,
          "open");
    sqlite3_stmt* scan = nullptr;
    // Prepared once, outside the timed part. Each timing covers binding the pattern, stepping
    // through the matches and the reset.
    check(sqlite3_prepare_v2(db, sql, -1, &scan, nullptr), db, "prepare");
    std::vector<double> ms;
    for (size_t i = 0; i < terms.size() && i < baselineTerms; ++i) {
        // The pattern is lowered to match lower() in the SQL. It needs no escaping: the terms come
        // from wordsOf() and hold letters, digits and at most one space, so neither % nor _ can
        // occur in them.
        const QByteArray like = (QLatin1Char('%') + terms[i].toLower() + QLatin1Char('%')).toUtf8();
        const auto start = Clock::now();
        sqlite3_bind_text(scan, 1, like.constData(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(scan) == SQLITE_ROW) {
            // every match: ranking them needs them all
        }
        sqlite3_reset(scan);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    sqlite3_finalize(scan);
    sqlite3_close(db);
    return ms;
}

// 5,000 markers on 500 tracks committed through the store in batches of
// 250, with or without the index writer; milliseconds per marker.
double storeWriteMsPerNote(const QString& folder, bool withIndex) {
    // Placed in the cache folder so the store writes to the same disk as the fixture. Declared
    // before the store, it is destroyed after it, so the files are removed once the store is
    // closed.
    QTemporaryDir dir(folder + QStringLiteral("/writes-XXXXXX"));
    EmbeddedDocumentStore::Options options;
    // The writer as commit observer is the one difference between the two runs.
    if (withIndex) {
        options.commitObservers = {std::make_shared<searchindex::SearchIndexWriter>()};
    }
    auto store = EmbeddedDocumentStore::open(
        dir.filePath(QStringLiteral("store.db")),
        [] { return std::optional<QString>(searcher); },
        std::move(options));
    if (!store) {
        std::fprintf(stderr, "%s\n", qPrintable(store.error().toString()));
        std::exit(1);
    }
    // The same seed in both calls gives both runs the same track names and notes, so the
    // difference of their times is not one of content.
    NameGenerator names(7);
    NoteGenerator notes(names);
    // Sends one batch and runs the event loop until its answer comes, so batches follow one
    // another and the measured time includes their completion. A refused batch ends the process.
    const auto commit = [&](WriteBatch batch) {
        QObject context;
        std::optional<Status> done;
        (*store)->commit(std::move(batch), &context, [&](Status s) { done = std::move(s); });
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        mustBeOk(*done);
    };
    // The tracks the markers go on, in a playlist and set of the searcher's
    // (the access rules make a child only in a parent its maker may write).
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
        // The access lists are not among the fields given to the record functions, so they are
        // added here, naming the searcher as reader and writer.
        for (ValueMap* data : {&setData, &listData}) {
            data->insert(QStringLiteral("read_allowed"), ValueList{searcher});
            data->insert(QStringLiteral("write_allowed"), ValueList{searcher});
        }
        parents.set(set, std::move(setData));
        parents.set(playlist, std::move(listData));
        commit(std::move(parents));
        // A second batch, sent after the set and playlist are committed, so the playlist the
        // tracks refer to already exists.
        WriteBatch tracks;
        for (int t = 0; t < 500; ++t) {
            ValueMap data = createTracksRecordData({
                .playlistRef = playlist,
                .order = static_cast<double>(t),
                .ownerRef = owner,
                .trackName = names.track(),
                .isDeleted = false,
            });
            data.insert(QStringLiteral("created_at"), Value::serverTimestamp());
            data.insert(QStringLiteral("read_allowed"), ValueList{searcher});
            data.insert(QStringLiteral("write_allowed"), ValueList{searcher});
            tracks.set(DocumentReference(QStringLiteral("tracks/t%1").arg(t)), std::move(data));
        }
        commit(std::move(tracks));
    }
    // The clock starts after the parents and tracks are stored. Generating the notes and building
    // the records do fall inside it, but equally in both runs, so they largely cancel when run()
    // subtracts one result from the other.
    const auto start = Clock::now();
    for (int b = 0; b < 20; ++b) {
        WriteBatch batch;
        for (int i = 0; i < 250; ++i) {
            // Numbers the markers 0 to 4,999 across batches, so their ids are unique. Batch 0 goes
            // to tracks 0 to 249, batch 1 to 250 to 499, batch 2 to 0 to 249 again: ten markers
            // per track in the end.
            const int n = b * 250 + i;
            const Timestamp now = Timestamp::now();
            batch.set(
                DocumentReference(QStringLiteral("tracks/t%1/markers/m%2").arg(n % 500).arg(n)),
                createMarkersRecordData({.timelineLocationInSeconds = n % 300,
                                         .noteAsMarkdown = notes.note(),
                                         .createdAt = now,
                                         .updatedAt = now,
                                         .ownerRef = owner,
                                         .isDeleted = false,
                                         .createdBy = owner,
                                         .updatedBy = owner}));
        }
        commit(std::move(batch));
    }
    // The divisor is 20 batches times 250 markers and has to change with either.
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 5000.0;
}

int run() {
    const double scale = qEnvironmentVariableIsSet("TUNECRATE_BENCH_SCALE")
                             ? qEnvironmentVariable("TUNECRATE_BENCH_SCALE").toDouble()
                             : 1.0;
    // Text that is not a number reads as 0 here. Any projection is above that, so a missing
    // fixture is then not built.
    const double maxGb = qEnvironmentVariableIsSet("TUNECRATE_BENCH_MAX_GB")
                             ? qEnvironmentVariable("TUNECRATE_BENCH_MAX_GB").toDouble()
                             : 3.0;
    if (!(scale > 0)) {
        std::fprintf(stderr, "TUNECRATE_BENCH_SCALE must be a positive number\n");
        return 2;
    }
    const QString folder = cacheFolder();
    const Counts counts = countsAt(scale);
    // Version and scale are in the name, so a change of either leads to another file: scale 0.01
    // gives search_scale_v1_x0.01.db. Files of other scales stay where they are.
    const QString path = QDir(folder).filePath(
        QStringLiteral("search_scale_v%1_x%2.db").arg(fixtureVersion).arg(scale));
    std::printf("Fixture: %lld sets, %lld playlists, %lld tracks, %lld markers with notes in %s\n",
                static_cast<long long>(counts.sets),
                static_cast<long long>(counts.playlists),
                static_cast<long long>(counts.tracks),
                static_cast<long long>(counts.markers),
                qPrintable(path));

    // Measured before the fixture is looked at, so these figures are printed even when the fixture
    // turns out too large to build.
    const double perNoteWithout = storeWriteMsPerNote(folder, false);
    const double perNoteWith = storeWriteMsPerNote(folder, true);
    std::printf("Index write cost per note (5,000 markers in batches of 250 through the store): "
                "%.3f ms with the index, %.3f ms without: %.3f ms per note (goal <= 0.2)\n",
                perNoteWith,
                perNoteWithout,
                perNoteWith - perNoteWithout);

    if (!QFileInfo::exists(path)) {
        // A probe of 1/200 of the fixture, to see what the whole would take.
        const QString probePath = QDir(folder).filePath(QStringLiteral("search_scale_probe.db"));
        const Built probe = build(probePath, countsAt(scale / 200), false);
        // The same probe without its markers, to tell what the notes take.
        Counts namesOnly = countsAt(scale / 200);
        // countsAt() would give at least one marker, so the count is set to 0 by hand. The second
        // build replaces the first probe at the same path, whose sizes are already held in probe.
        namesOnly.markers = 0;
        const Built names = build(probePath, namesOnly, false);
        // In WAL mode SQLite may keep two companion files beside the database; they go with it.
        // Removing one that does not exist just returns false.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QFile::remove(probePath + suffix);
        }
        // Both probes hold the same number of sets, playlists and tracks, so the difference in
        // size is what the markers add, in the index and in the scan's table.
        const double notesGb = static_cast<double>(probe.bytes - names.bytes) * 200 / 1e9;
        std::printf("Of which the notes (index and scan table): about %.2f GB, the names "
                    "about %.2f GB\n",
                    notesGb,
                    static_cast<double>(names.bytes) * 200 / 1e9);
        // A straight-line projection in units of 10^9 bytes: a probe of 25 MB stands for 5 GB,
        // which is above the default limit of 3.
        const double projectedGb = static_cast<double>(probe.bytes) * 200 / 1e9;
        const double projectedMinutes = probe.seconds * 200 / 60;
        const double freeGb = static_cast<double>(QStorageInfo(folder).bytesAvailable()) / 1e9;
        std::printf("Probe (1/200): %.1f MB in %.1f s, the writer %.3f ms per note; the whole "
                    "fixture: about %.2f GB and %.0f min (free: %.1f GB, limit %.1f GB)\n",
                    static_cast<double>(probe.bytes) / 1e6,
                    probe.seconds,
                    probe.noteWriterMs,
                    projectedGb,
                    projectedMinutes,
                    freeGb,
                    maxGb);
        if (projectedGb > maxGb || projectedGb > freeGb / 2) {
            std::printf("Not building the fixture: it would take more than the limit or half "
                        "the free disk (raise TUNECRATE_BENCH_MAX_GB or lower "
                        "TUNECRATE_BENCH_SCALE).\n");
            // Status 0: stopping here is one of the expected outcomes, with the probe's figures
            // already printed.
            return 0;
        }
    }
    // With the file in place this still runs through all the generating loops, since the sample
    // texts are not stored in it.
    const Built fixture = build(path, counts, true);
    if (fixture.seconds > 0) {
        std::printf("Built in %.0f s (the writer %.3f ms per note): %.2f GB\n",
                    fixture.seconds,
                    fixture.noteWriterMs,
                    static_cast<double>(fixture.bytes) / 1e9);
    } else {
        std::printf("Reused: %.2f GB\n", static_cast<double>(fixture.bytes) / 1e9);
    }

    auto service =
        EmbeddedSearchService::open(fixture.path, [] { return std::optional<QString>(searcher); });
    if (!service) {
        std::fprintf(stderr, "%s\n", qPrintable(service.error().toString()));
        return 1;
    }
    // Ties together the index name for the service, the sample texts the terms are cut from and
    // the matching scan. The scan must have one parameter, the LIKE pattern. texts points into
    // fixture, which has to outlive the targets.
    struct Target {
        const char* index;
        const std::vector<QString>* texts;
        const char* scan;
    };
    const Target targets[] = {
        {"tracks",
         &fixture.sampleTrackNames,
         "SELECT id FROM baseline_names WHERE lower(name) LIKE ?1"},
        {"markers",
         &fixture.sampleNotes,
         "SELECT id FROM baseline_notes WHERE lower(note) LIKE ?1"},
    };
    bool met = true;
    std::printf("%-8s %-13s %9s %9s %11s %9s\n",
                "index",
                "terms",
                "p50 ms",
                "p99 ms",
                "scan p50",
                "speed-up");
    for (const Target& target : targets) {
        // Terms come from the indexed texts themselves, so the queries look for words that occur
        // in the fixture.
        for (const TermClass& c : termsOf(*target.texts, 99)) {
            const auto ms = timeQueries(**service, QLatin1String(target.index), c.terms);
            const auto scans = timeScans(fixture.path, target.scan, c.terms);
            const double p50 = percentile(ms, 0.5);
            const double p99 = percentile(ms, 0.99);
            // The lower bound on p50 avoids dividing by zero when a class has no timings. Scan and
            // index medians come from different numbers of terms: at most the first 10 of the
            // class against all of them.
            const double speedUp = percentile(scans, 0.5) / std::max(p50, 1e-6);
            // One class that misses either goal makes the verdict "NOT met" for good. A scan
            // median of 250 ms with p50 at 0.5 ms is 500x and passes; at p50 3 ms it is about 83x
            // and fails.
            met = met && p99 <= 2.0 && speedUp >= 100;
            std::printf("%-8s %-13s %9.3f %9.3f %11.1f %8.0fx\n",
                        target.index,
                        qPrintable(c.name),
                        p50,
                        p99,
                        percentile(scans, 0.5),
                        speedUp);
        }
    }
    std::printf("Goals (p99 <= 2 ms, >= 100x the scan, every class): %s\n",
                met ? "met" : "NOT met");
    return 0;
}

} // namespace
} // namespace tc

int main(int argc, char** argv) {
    // The application object has to exist before run(): the waits in timeQueries() and
    // storeWriteMsPerNote() depend on its event processing.
    QCoreApplication app(argc, argv);
    return tc::run();
}
