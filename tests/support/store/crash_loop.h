#pragma once

// A writer process killed at random moments, and the checks made after each
// kill. Header-only, on the core's public API alone, so that both the store
// tests and bench/bench_crash_loop.cpp run the same loop.
//
// The writer commits batch after batch to one store file. Batch k sets
// documents tracks/b<k>-<i> (i below its size, 1 to maxBatch), updates every
// document of batch k-1 with touched_by = k, and sets users/alice to
// {last_batch: k, last_size: size}. Each is one commit; the writer prints
// "batch <k>" once it has returned. A new writer carries on after the last
// batch it finds.
//
// After a kill the file must open as a store, pass PRAGMA integrity_check,
// and hold every batch whole or not at all: batches 0..last_batch and none
// after, each with all its documents, all of them (but the last batch's)
// touched by the next batch, the same documents through an index as through
// a collection scan, and no batch the writer reported lost.

#include "core/store/embedded_document_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <vector>

namespace tc::crashloop {

constexpr int maxBatch = 120;
const QString set = QStringLiteral("sets/crash");
const QString playlist = QStringLiteral("playlists/crash");

inline std::optional<QString> alice() {
    return QStringLiteral("alice");
}

// Runs the event loop until the store's callback has delivered.
template <typename T, typename Start> std::optional<T> await(Start start) {
    std::optional<T> result;
    QObject context;
    start(&context, [&result](T value) { result = std::move(value); });
    QElapsedTimer waited;
    waited.start();
    while (!result && waited.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return result;
}

// The set and playlist that hold the tracks, made by the first batch (the
// rules let a track be made only in a playlist its maker may write).
inline ValueMap
containerOf(const QString& nameKey, const QString& parentKey, const QString& parent) {
    ValueMap data{{QStringLiteral("owner_ref"), DocumentReference(QStringLiteral("users/alice"))},
                  {QStringLiteral("read_allowed"), ValueList{Value("alice")}},
                  {QStringLiteral("write_allowed"), ValueList{Value("alice")}},
                  {QStringLiteral("is_deleted"), false},
                  {nameKey, QStringLiteral("Crash")}};
    if (!parentKey.isEmpty()) {
        data.insert(parentKey, DocumentReference(parent));
    }
    return data;
}

inline ValueMap trackOf(int batch, int n, int size, QRandomGenerator& random) {
    return {{QStringLiteral("owner_ref"), DocumentReference(QStringLiteral("users/alice"))},
            {QStringLiteral("updated_by"), DocumentReference(QStringLiteral("users/alice"))},
            {QStringLiteral("read_allowed"), ValueList{Value("alice")}},
            {QStringLiteral("write_allowed"), ValueList{Value("alice")}},
            {QStringLiteral("is_deleted"), false},
            {QStringLiteral("playlist_ref"), DocumentReference(playlist)},
            {QStringLiteral("order"), static_cast<double>(batch) * 1000 + n},
            {QStringLiteral("batch"), batch},
            {QStringLiteral("n"), n},
            {QStringLiteral("size"), size},
            {QStringLiteral("payload"),
             QString(static_cast<qsizetype>(random.bounded(2000)), QLatin1Char('x'))}};
}

inline QString trackPath(int batch, int n) {
    return QStringLiteral("tracks/b%1-%2").arg(batch).arg(n);
}

// The child's body: returns only on a failure (non-zero), else runs until
// killed.
inline int runWriter(const QString& path, quint32 seed) {
    auto opened = EmbeddedDocumentStore::open(path, alice);
    if (!opened) {
        std::fprintf(stdout, "failed %s\n", qPrintable(opened.error().message));
        return 2;
    }
    DocumentStore& store = **opened;
    int last = -1;
    int lastSize = 0;
    const auto user = await<Result<DocumentSnapshot>>([&](QObject* context, auto done) {
        store.getDocument(DocumentReference(QStringLiteral("users/alice")), context, done);
    });
    if (user && *user) {
        last = static_cast<int>((*user)->data.value(QStringLiteral("last_batch")).toInteger());
        lastSize = static_cast<int>((*user)->data.value(QStringLiteral("last_size")).toInteger());
    }
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    QRandomGenerator random(seed);
    for (int k = last + 1;; ++k) {
        const int size = 1 + static_cast<int>(random.bounded(maxBatch));
        WriteBatch batch;
        if (k == 0) {
            batch.set(DocumentReference(set), containerOf(QStringLiteral("set_name"), {}, {}));
            batch.set(DocumentReference(playlist),
                      containerOf(QStringLiteral("playlist_name"), QStringLiteral("set_ref"), set));
        }
        for (int i = 0; i < size; ++i) {
            batch.set(DocumentReference(trackPath(k, i)), trackOf(k, i, size, random));
        }
        for (int i = 0; k > 0 && i < lastSize; ++i) {
            batch.update(DocumentReference(trackPath(k - 1, i)),
                         {{QStringLiteral("touched_by"), k}});
        }
        batch.set(DocumentReference(QStringLiteral("users/alice")),
                  {{QStringLiteral("last_batch"), k}, {QStringLiteral("last_size"), size}});
        const auto status = await<Status>(
            [&](QObject* context, auto done) { store.commit(std::move(batch), context, done); });
        if (!status || !*status) {
            std::fprintf(
                stdout, "failed %s\n", status ? qPrintable(status->error().message) : "no answer");
            std::fflush(stdout);
            return 3;
        }
        std::fprintf(stdout, "batch %d\n", k);
        std::fflush(stdout);
        lastSize = size;
    }
}

struct Verdict {
    QString problem; // empty when the file passed every check
    int batches = 0; // batches present
    int documents = 0;
    qint64 openMs = 0;      // opening the store after the kill (WAL recovery included)
    qint64 cleanOpenMs = 0; // opening it again after a clean close, for comparison
};

inline QString integrityOf(const QString& path) {
    sqlite3* db = nullptr;
    QString result;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                result +=
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            }
        }
        sqlite3_finalize(stmt);
    } else {
        result = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_close(db);
    return result;
}

// Checks the file after a kill; lastReported: the last batch the writer said
// it committed (-1 for none).
inline Verdict verify(const QString& path, int lastReported) {
    Verdict verdict;
    QElapsedTimer opening;
    opening.start();
    auto opened = EmbeddedDocumentStore::open(path, alice);
    verdict.openMs = opening.elapsed();
    if (!opened) {
        verdict.problem = QStringLiteral("the store does not open: ") + opened.error().message;
        return verdict;
    }
    std::unique_ptr<EmbeddedDocumentStore> store = std::move(opened).value();
    const auto query = [&](const Query& q) {
        return await<Result<QuerySnapshot>>(
            [&](QObject* context, auto done) { store->runQuery(q, context, done); });
    };
    const Query base =
        Query(CollectionReference(QStringLiteral("tracks")))
            .whereArrayContains(QStringLiteral("read_allowed"), QStringLiteral("alice"));
    const auto scanned = query(base);
    const auto indexed =
        query(Query(base)
                  .whereEqualTo(QStringLiteral("playlist_ref"), DocumentReference(playlist))
                  .whereEqualTo(QStringLiteral("is_deleted"), false)
                  .orderBy(QStringLiteral("order")));
    const auto user = await<Result<DocumentSnapshot>>([&](QObject* context, auto done) {
        store->getDocument(DocumentReference(QStringLiteral("users/alice")), context, done);
    });
    store.reset();
    if (!scanned || !*scanned || !indexed || !*indexed || !user) {
        verdict.problem = QStringLiteral("a read failed");
        return verdict;
    }
    const int last =
        *user ? static_cast<int>((*user)->data.value(QStringLiteral("last_batch")).toInteger())
              : -1;
    if (!*user && (*user).error().code != ErrorCode::NotFound) {
        verdict.problem = QStringLiteral("users/alice: ") + (*user).error().message;
        return verdict;
    }
    const auto& documents = (*scanned)->documents;
    verdict.documents = static_cast<int>(documents.size());
    if ((*indexed)->documents.size() != documents.size()) {
        verdict.problem = QStringLiteral("%1 documents through the index, %2 in the collection")
                              .arg((*indexed)->documents.size())
                              .arg(documents.size());
        return verdict;
    }
    struct Seen {
        int size = 0;
        int count = 0;
        int touched = 0;
        int wrongTouch = 0;
    };
    std::map<int, Seen> batches;
    for (const DocumentSnapshot& doc : documents) {
        const int batch = static_cast<int>(doc.data.value(QStringLiteral("batch")).toInteger());
        Seen& seen = batches[batch];
        seen.size = static_cast<int>(doc.data.value(QStringLiteral("size")).toInteger());
        ++seen.count;
        const Value touched = doc.data.value(QStringLiteral("touched_by"));
        if (!touched.isNull()) {
            ++seen.touched;
            seen.wrongTouch += touched.toInteger() == batch + 1 ? 0 : 1;
        }
    }
    verdict.batches = static_cast<int>(batches.size());
    if (last < lastReported) {
        verdict.problem = QStringLiteral("batch %1 was reported committed but the file ends at %2")
                              .arg(lastReported)
                              .arg(last);
        return verdict;
    }
    if (batches.size() != static_cast<size_t>(last + 1) ||
        (!batches.empty() && (batches.begin()->first != 0 || batches.rbegin()->first != last))) {
        verdict.problem =
            QStringLiteral("batches 0 to %1 expected, %2 found").arg(last).arg(batches.size());
        return verdict;
    }
    for (const auto& [batch, seen] : batches) {
        const int touchedWant = batch == last ? 0 : seen.size;
        if (seen.count != seen.size || seen.touched != touchedWant || seen.wrongTouch != 0) {
            verdict.problem = QStringLiteral("batch %1 is not whole: %2 of %3 documents, %4 "
                                             "touched by the next batch")
                                  .arg(batch)
                                  .arg(seen.count)
                                  .arg(seen.size)
                                  .arg(seen.touched);
            return verdict;
        }
    }
    if (const QString integrity = integrityOf(path); integrity != QLatin1String("ok")) {
        verdict.problem = QStringLiteral("integrity_check: ") + integrity;
    }
    opening.restart();
    const bool reopened = EmbeddedDocumentStore::open(path, alice).ok();
    verdict.cleanOpenMs = opening.elapsed();
    if (!reopened && verdict.problem.isEmpty()) {
        verdict.problem = QStringLiteral("the store does not open after a clean close");
    }
    return verdict;
}

struct LoopResult {
    int kills = 0;
    int early = 0;              // while the writer opened the file
    int killedWhileWriting = 0; // not early, after at least one commit of that run
    int batches = 0;            // committed over the whole loop
    qint64 totalOpenMs = 0;
    qint64 maxOpenMs = 0;
    qint64 totalCleanOpenMs = 0;
    QString problem; // the first failed check, with the kill it followed
};

// Starts the writer (program with arguments, and `environment` added), kills
// it with SIGKILL at a random moment, checks the file, and again, `kills`
// times. Every `freshEvery` kills the file starts over, to bound its size.
inline LoopResult runLoop(const QString& program,
                          const QStringList& arguments,
                          const QProcessEnvironment& environment,
                          const QString& path,
                          int kills,
                          quint32 seed,
                          int freshEvery = 1000) {
    LoopResult result;
    QRandomGenerator random(seed);
    int lastReported = -1;
    for (int kill = 0; kill < kills && result.problem.isEmpty(); ++kill) {
        if (kill > 0 && kill % freshEvery == 0) {
            for (const char* suffix : {"", "-wal", "-shm"}) {
                QFile::remove(path + QLatin1String(suffix));
            }
            lastReported = -1;
        }
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(program, arguments);
        if (!child.waitForStarted(10000)) {
            result.problem = QStringLiteral("the writer did not start");
            break;
        }
        // Most kills land while batches are committed, some time after the
        // first; one in five lands early, while the writer opens (and
        // recovers) the file.
        const bool early = random.bounded(5) == 0;
        result.early += early ? 1 : 0;
        QByteArray output;
        if (!early) {
            QElapsedTimer waited;
            waited.start();
            while (!output.contains("\nbatch ") && waited.elapsed() < 30000 &&
                   child.state() == QProcess::Running) {
                child.waitForReadyRead(20);
                output += child.readAllStandardOutput();
            }
        }
        QThread::msleep(early ? random.bounded(40U) : random.bounded(250U));
        child.kill();
        child.waitForFinished(30000);
        output += child.readAllStandardOutput();
        ++result.kills;
        int reportedThisRun = 0;
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("batch ")) {
                lastReported = line.mid(6).toInt();
                ++reportedThisRun;
            } else if (line.startsWith("failed")) {
                result.problem = QStringLiteral("the writer failed: ") + QString::fromUtf8(line);
            }
        }
        result.batches += reportedThisRun;
        // An early kill may still come after a quick open's first commit: it
        // counts as early only, so that each kill meant for a writer at work
        // is checked to have found one.
        result.killedWhileWriting += !early && reportedThisRun > 0 ? 1 : 0;
        if (!result.problem.isEmpty()) {
            break;
        }
        const Verdict verdict = verify(path, lastReported);
        result.totalOpenMs += verdict.openMs;
        result.totalCleanOpenMs += verdict.cleanOpenMs;
        result.maxOpenMs = std::max(result.maxOpenMs, verdict.openMs);
        if (!verdict.problem.isEmpty()) {
            result.problem = QStringLiteral("after kill %1: %2").arg(kill + 1).arg(verdict.problem);
        }
    }
    return result;
}

} // namespace tc::crashloop
