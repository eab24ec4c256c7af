/*
 * Fetches the set's record once and reduces it to the name, or passes the error through, so the
 * base class needs no knowledge of the record type.
 */
#include "edit_set_model.h"

#include "core/records/sets_record.h"

namespace tc::ui {

void EditSetModel::readName(DocumentStore& store,
                            const DocumentReference& reference,
                            std::function<void(Result<QString>)> done) {
    SetsRecord::getDocumentOnce(
        store, reference, this, [done = std::move(done)](const Result<SetsRecord>& record) {
            if (record)
                done(record->setName());
            else
                done(record.error());
        });
}

} // namespace tc::ui
