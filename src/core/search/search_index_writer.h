#pragma once

#include "core/store/commit_observer.h"

#include <QString>

#include <memory>

namespace tc::searchindex {

// Keeps the search index tables (search_index_layout.h) in step with the
// documents of "sets", "playlists" and "tracks". The embedded document store
// runs it as a CommitObserver: on the store's connection, inside the store's
// own transactions, so a commit and its index changes land together or not at
// all.
//
// Every process that writes the file must open the store with the writer (the
// app always does): writes made without it leave the index behind until its
// tables are rebuilt (a new layout version, or missing tables, rebuild them
// when the store opens).
//
// Not thread-safe: one connection, one thread at a time.
class SearchIndexWriter final : public CommitObserver {
public:
    SearchIndexWriter();
    ~SearchIndexWriter() override;
    SearchIndexWriter(const SearchIndexWriter&) = delete;
    SearchIndexWriter& operator=(const SearchIndexWriter&) = delete;

    // Whether writes to documents of this collection change the index.
    bool observes(const QString& collectionPath) const override;

    // Makes the tables ready on db, inside the caller's transaction. When
    // any of them is missing or of another shape, or they were built by
    // another layout version, they are all built again from every stored
    // document that `stored` visits.
    Status attach(sqlite3* db, const StoredDocuments& stored) override;

    // Brings the index record of one document in line with its stored data;
    // data null: the document is gone and so is its record. Runs inside the
    // caller's transaction; a failure leaves the transaction to be rolled
    // back. A change that leaves the name, the deletion state and the readers
    // as they were only rewrites the record.
    Status
    documentWritten(sqlite3* db, const DocumentReference& reference, const ValueMap* data) override;

    // Before db is closed: releases the statements prepared on it.
    void detach(sqlite3* db) override;

private:
    class Statements;
    Statements& statements(sqlite3* db);
    std::unique_ptr<Statements> m_statements;
};

} // namespace tc::searchindex
