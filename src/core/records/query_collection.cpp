/*
 * Writes the debug-log lines of the record queries.
 */
#include "core/records/query_collection.h"

#include <QDebug>

namespace tc::detail {

QString describeCollection(const Query& collection) {
    // The test for a value also guards the dereference below: a collection group has no single
    // collection and falls through to toString().
    const bool plainCollection = collection.collection().has_value() &&
                                 collection.filters().empty() && !collection.orderField() &&
                                 !collection.limitCount();
    if (plainCollection) {
        return QStringLiteral("CollectionReference(") + collection.collection()->path() +
               QLatin1Char(')');
    }
    return collection.toString();
}

void logUnbuildableDocument(const DocumentReference& reference, const std::exception& failure) {
    // Without noquote, QDebug would put the text in quotes and print the line break as an escape.
    qDebug().noquote() << QStringLiteral("Error serializing doc ") + reference.path() +
                              QStringLiteral(":\n") + QString::fromUtf8(failure.what());
}

void logQueryFailure(const Query& collection, const Error& failure) {
    qDebug().noquote() << QStringLiteral("Error querying ") + describeCollection(collection) +
                              QStringLiteral(": ") + failure.toString();
}

} // namespace tc::detail
