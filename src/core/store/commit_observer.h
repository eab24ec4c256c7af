#pragma once

#include "core/values/document_reference.h"
#include "core/values/error.h"
#include "core/values/value.h"

#include <QString>

#include <functional>

struct sqlite3;

namespace tc {

// Data that another part of the app keeps in the embedded store's database
// file in step with the documents of some collections (the search index).
// The store engine calls it on its own connection and inside its own
// transactions, so the observer's tables change together with the documents
// or not at all. Calls come from one thread at a time (the store's).
class CommitObserver {
public:
    using DocumentVisitor = std::function<Status(const DocumentReference&, const ValueMap&)>;
    // Visits every readable stored document of one collection path; a failure
    // of the visitor stops the visit and is returned.
    using StoredDocuments =
        std::function<Status(const QString& collectionPath, const DocumentVisitor&)>;

    virtual ~CommitObserver() = default;

    // Whether documents of this collection path concern the observer.
    virtual bool observes(const QString& collectionPath) const = 0;

    // When the engine opens the file, inside the transaction that prepares
    // the store's tables: create the observer's tables, or rebuild them from
    // `stored`. A failure fails the opening.
    virtual Status attach(sqlite3* db, const StoredDocuments& stored) = 0;

    // Inside a commit's transaction, once for every write to a document of an
    // observed collection that changed it, in the batch's order: the data as
    // now stored (server timestamps resolved), or null when the document is
    // gone. A failure rolls the whole commit back and is the commit's failure.
    virtual Status
    documentWritten(sqlite3* db, const DocumentReference& reference, const ValueMap* data) = 0;

    // Before the engine closes db.
    virtual void detach(sqlite3* db) = 0;
};

} // namespace tc
