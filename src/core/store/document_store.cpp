#include "core/store/document_store.h"

#include <QRandomGenerator>

namespace tc {

QString DocumentStore::generateDocumentId() {
    static constexpr char16_t alphabet[] =
        u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int alphabetSize = 62;
    // One draw from the system's generator for the whole id (a draw per
    // character made an import of 10,000 markers spend most of its time in
    // the kernel); each value is scaled to the alphabet as bounded() does.
    quint32 values[20];
    QRandomGenerator::system()->fillRange(values);
    QString id(20, Qt::Uninitialized);
    for (qsizetype i = 0; i < id.size(); ++i) {
        id[i] = QChar(alphabet[(quint64{values[i]} * alphabetSize) >> 32]);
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
