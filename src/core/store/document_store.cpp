/*
 * Supplies the parts of DocumentStore that need no storage of their own: making document ids, and
 * wrapping a single set or update in a WriteBatch that goes to commit. Single writes thus take the
 * same path as batches.
 */
#include "core/store/document_store.h"

#include <QRandomGenerator>

namespace tc {

// Draws 20 characters from 62 with the system's random generator, about 119 bits. Uniqueness rests
// on that alone, as no lookup is made.
QString DocumentStore::generateDocumentId() {
    static constexpr char16_t alphabet[] =
        u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int alphabetSize = 62;
    QString id(20, Qt::Uninitialized);
    auto* generator = QRandomGenerator::system();
    for (auto& ch : id) {
        ch = QChar(alphabet[generator->bounded(alphabetSize)]);
    }
    return id;
}

// Only builds a reference; nothing is written until the caller commits data to it.
DocumentReference DocumentStore::newDocument(const CollectionReference& collection) {
    return collection.document(generateDocumentId());
}

void DocumentStore::set(const DocumentReference& reference,
                        ValueMap data,
                        QObject* context,
                        StatusCallback callback) {
    WriteBatch batch;
    batch.set(reference, std::move(data));
    commit(std::move(batch), context, std::move(callback));
}

void DocumentStore::update(const DocumentReference& reference,
                           ValueMap data,
                           QObject* context,
                           StatusCallback callback) {
    WriteBatch batch;
    batch.update(reference, std::move(data));
    commit(std::move(batch), context, std::move(callback));
}

} // namespace tc
