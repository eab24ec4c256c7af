#pragma once

#include "core/store/collection_numbers.h"
#include "core/store/field_dictionary.h"
#include "core/store/index_catalogue.h"
#include "core/store/store_connection.h"
#include "core/values/error.h"
#include "core/values/value.h"

namespace tc::storeengine {

// The entries of the declared indexes (docstore_index_entries, see
// index_catalogue.h), kept in step with the documents inside the caller's
// transaction.
class IndexEntries {
public:
    explicit IndexEntries(StoreConnection& connection) : m_connection(connection) {}

    // Replaces the entries of one document row. before: the data the entries
    // were computed from (null for a new document); beforeDamaged: the row
    // held data that does not decode, so its entries are unknown and all of
    // the row's entries in the collection's indexes are removed.
    Status replace(const IndexedDocument& where,
                   qint64 doc,
                   const ValueMap* before,
                   bool beforeDamaged,
                   const ValueMap& after);

    // Recomputes every entry from the stored documents (documents that do not
    // decode are logged and get none) and records the catalogue's
    // fingerprint.
    Status rebuild(FieldDictionary& fields, CollectionNumbers& collections);

private:
    Status removeAllOf(const IndexedDocument& where, qint64 doc);

    StoreConnection& m_connection;
};

} // namespace tc::storeengine
