/*
 * Holds the parts of the field readers and writers that need no template parameter.
 */
#include "core/records/record_fields.h"

namespace tc::records {

void rethrowForField(const QString& key, const std::exception& failure) {
    // Both values go into one arg call, so a "%2" inside the key is not replaced by the message.
    throw ConversionError(
        QStringLiteral("Field \"%1\": %2").arg(key, QString::fromUtf8(failure.what())));
}

std::vector<QString> readStringListField(const ValueMap& data, const QString& key) {
    try {
        return getDataList<QString>(data.value(key)).value_or(std::vector<QString>());
    } catch (const ConversionError& e) {
        rethrowForField(key, e);
    }
}

ValueMap finishRecordData(ValueMap entries) {
    return mapToFirestore(withoutNulls(std::move(entries)));
}

} // namespace tc::records
