/*
 * Holds the parts of a record that do not depend on its type: conversion of stored data, identity,
 * debug text and the error for unreadable documents. Equality and hash both rest on the
 * reference's path.
 */
#include "core/records/firestore_record.h"

#include "core/schema/conversion.h"

#include <typeinfo>

namespace tc {

// A conversion that throws here leaves no record behind.
FirestoreRecord::FirestoreRecord(DocumentReference reference, ValueMap storeData)
    : m_reference(std::move(reference)),
      m_data(mapFromFirestore(std::move(storeData))) {}

QString FirestoreRecord::toString() const {
    return recordTypeName() + QStringLiteral("(reference: ") + m_reference.path() +
           QStringLiteral(", data: ") + m_data.debugString() + QLatin1Char(')');
}

bool operator==(const FirestoreRecord& a, const FirestoreRecord& b) {
    // The paths themselves, not their hashes: two documents whose paths
    // happen to hash alike are still different documents.
    return typeid(a) == typeid(b) && a.reference().path() == b.reference().path();
}

// Leaves the type out: records of two types at one path share a hash yet compare unequal, which
// hashing permits.
size_t qHash(const FirestoreRecord& record, size_t seed) {
    return ::qHash(record.reference().path(), seed);
}

Error unbuildableRecordError(const DocumentReference& reference,
                             const QString& recordTypeName,
                             const std::exception& failure) {
    // One arg() call fills all three places, so a "%2" inside the path stays as it is.
    return Error{ErrorCode::DataLoss,
                 QStringLiteral("Document %1 cannot be read as %2: %3")
                     .arg(reference.path(), recordTypeName, QString::fromUtf8(failure.what()))};
}

} // namespace tc
