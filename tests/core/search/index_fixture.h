/*
 * Gives index tests a real SQLite search index in a temporary directory, without the document
 * store around it. Documents go in through the index writer, inside a transaction as the store
 * would do it, and come back through the reader on the same connection. The helpers build
 * documents and queries, and reduce an answer to the list of names so that a test can compare it
 * in one line. The reader is created after the writer has attached and committed, and both are
 * released before the connection is closed.
 */
#pragma once

#include "core/search/search_index_layout.h"
#include "core/search/search_index_reader.h"
#include "core/search/search_index_writer.h"
#include "core/search/search_service.h"
#include "qt_printers.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sqlite3.h>

namespace tc::searchindex::testing {

// The data of a set, playlist or track document for the index tests.
inline ValueMap documentData(const QString& collection,
                             const QString& name,
                             const QStringList& readers = {QStringLiteral("U1")},
                             std::optional<bool> deleted = false) {
    // A collection other than sets and playlists falls through to the track key. names() below
    // makes the same choice and has to be kept in step, or hits would come back with empty names.
    const QString nameKey = collection == QLatin1String("sets") ? QStringLiteral("set_name")
                            : collection == QLatin1String("playlists")
                                ? QStringLiteral("playlist_name")
                                : QStringLiteral("track_name");
    ValueMap data{{nameKey, name},
                  {QStringLiteral("read_allowed"), Value::fromStringList(readers)}};
    // nullopt leaves the key out altogether, which is a different document from one with
    // is_deleted set to false.
    if (deleted) {
        data.insert(QStringLiteral("is_deleted"), *deleted);
    }
    return data;
}

// A search index on a database file of its own, written by the index writer
// and read by the reader, without a document store.
class IndexFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_EQ(
            sqlite3_open(m_dir.filePath(QStringLiteral("index.db")).toUtf8().constData(), &m_db),
            SQLITE_OK);
        exec("BEGIN");
        // The callback stands in for the store's documents: it reports success without supplying
        // one, so the index starts with nothing to take over.
        Status attached =
            m_writer.attach(m_db, [](const QString&, const auto&) { return Status(Done{}); });
        ASSERT_TRUE(attached.ok()) << attached.error().toString().toStdString();
        exec("COMMIT");
        m_reader = std::make_unique<SearchIndexReader>(m_db);
    }
    // Reader and writer both work on this connection, so they let go of it first. sqlite3_close
    // refuses to close a connection that still has unfinalized statements.
    void TearDown() override {
        m_reader.reset();
        m_writer.detach(m_db);
        sqlite3_close(m_db);
    }

    // A failed ASSERT leaves this function alone; the caller carries on, though the test is marked
    // as failed.
    void exec(const char* sql) {
        ASSERT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }

    // Writes one document (data null: removes it) in a transaction of its own.
    void put(const QString& path, const ValueMap* data) {
        exec("BEGIN");
        Status s = m_writer.documentWritten(m_db, DocumentReference(path), data);
        ASSERT_TRUE(s.ok()) << s.error().toString().toStdString();
        exec("COMMIT");
    }
    void put(const QString& path, const ValueMap& data) { put(path, &data); }
    // A document named `name` in the collection, with a generated id.
    QString add(const QString& collection,
                const QString& name,
                const QStringList& readers = {QStringLiteral("U1")},
                std::optional<bool> deleted = false) {
        // The counter is shared by the collections, so adding a track and then a set gives
        // tracks/d1 and sets/d2.
        const QString path = collection + QStringLiteral("/d") + QString::number(++m_next);
        put(path, documentData(collection, name, readers, deleted));
        return path;
    }

    Result<SearchResponse> search(SearchQuery query,
                                  const std::optional<QString>& uid = QStringLiteral("U1")) {
        return m_reader->search(query, uid);
    }
    static SearchQuery query(const QString& index, const QString& term, int hits = 20) {
        SearchQuery q;
        q.indexName = index;
        q.query = term;
        q.hitsPerPage = hits;
        return q;
    }
    // The names of the hits, or ["<error: ...>"].
    QStringList names(const SearchQuery& q,
                      const std::optional<QString>& uid = QStringLiteral("U1")) {
        // An error is folded into the returned list, so a comparison with the expected names fails
        // and prints the reason.
        auto result = search(q, uid);
        if (!result) {
            return {QStringLiteral("<error: ") + result.error().toString() + QLatin1Char('>')};
        }
        const QString key = q.indexName == QLatin1String("sets") ? QStringLiteral("set_name")
                            : q.indexName == QLatin1String("playlists")
                                ? QStringLiteral("playlist_name")
                                : QStringLiteral("track_name");
        QStringList out;
        for (const SearchHit& hit : result->hits) {
            out << hit.attributes.value(key).toString();
        }
        return out;
    }
    QStringList tracks(const QString& term,
                       int hits = 20,
                       const std::optional<QString>& uid = QStringLiteral("U1")) {
        return names(query(QStringLiteral("tracks"), term, hits), uid);
    }

    qint64 count(const char* table) {
        sqlite3_stmt* stmt = nullptr;
        // The name is joined into the text because SQLite cannot bind a table name as a parameter.
        const QByteArray sql = QByteArrayLiteral("SELECT count(*) FROM ") + table;
        sqlite3_prepare_v2(m_db, sql.constData(), -1, &stmt, nullptr);
        sqlite3_step(stmt);
        const qint64 n = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return n;
    }

    sqlite3* db() { return m_db; }
    SearchIndexWriter& writer() { return m_writer; }

private:
    // Declared first and so destroyed last: the directory outlives the members that use the
    // database in it.
    QTemporaryDir m_dir;
    sqlite3* m_db = nullptr;
    SearchIndexWriter m_writer;
    // A pointer, so that it can be created after the writer has attached and dropped before the
    // connection closes.
    std::unique_ptr<SearchIndexReader> m_reader;
    int m_next = 0;
};

} // namespace tc::searchindex::testing
