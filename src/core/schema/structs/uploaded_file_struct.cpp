/*
 * Maps an upload entry's optional fields to and from a ValueMap, and compares and hashes entries.
 * Reading and writing share the key constants, so a field keeps its name in both directions.
 * Equality and hash work on the readers' defaults rather than on the raw fields, so two equal
 * entries can still give different maps.
 */
#include "core/schema/structs/uploaded_file_struct.h"

#include "core/schema/conversion.h"

namespace tc {

namespace {

const QString kStoragePath = QStringLiteral("storagePath");
const QString kFilePath = QStringLiteral("filePath");
const QString kUploadStartedAt = QStringLiteral("uploadStartedAt");
const QString kUploadProgress = QStringLiteral("uploadProgress");
const QString kStorageDownloadUrl = QStringLiteral("storageDownloadUrl");
const QString kSizeInBytes = QStringLiteral("sizeInBytes");
const QString kUploadFinishedAt = QStringLiteral("uploadFinishedAt");
const QString kIsUploadFinished = QStringLiteral("isUploadFinished");

// Keeps set and unset apart: a progress of 0.0 gives a real Value, an unset progress a null one.
template <typename T> Value optionalValue(const std::optional<T>& v) {
    return v ? Value(*v) : Value();
}

} // namespace

UploadedFileStruct::UploadedFileStruct(Fields fields, FirestoreUtilData utilData)
    : LKFirebaseStruct(std::move(utilData)),
      m_fields(std::move(fields)) {}

// Casts the fields in the order listed, so with several bad keys the first one listed decides the
// error.
UploadedFileStruct UploadedFileStruct::fromMap(const ValueMap& data) {
    return UploadedFileStruct({
        .storagePath = castToType<QString>(data.value(kStoragePath)),
        .filePath = castToType<QString>(data.value(kFilePath)),
        .uploadStartedAt = castToType<Timestamp>(data.value(kUploadStartedAt)),
        .uploadProgress = castToType<double>(data.value(kUploadProgress)),
        .storageDownloadUrl = castToType<QString>(data.value(kStorageDownloadUrl)),
        .sizeInBytes = castToType<qint64>(data.value(kSizeInBytes)),
        .uploadFinishedAt = castToType<Timestamp>(data.value(kUploadFinishedAt)),
        .isUploadFinished = castToType<bool>(data.value(kIsUploadFinished)),
    });
}

ValueMap UploadedFileStruct::toMap() const {
    // A field set to its default stays in the map: isUploadFinished set to false keeps its key,
    // while unset it has none.
    return withoutNulls({
        {kStoragePath, optionalValue(m_fields.storagePath)},
        {kFilePath, optionalValue(m_fields.filePath)},
        {kUploadStartedAt, optionalValue(m_fields.uploadStartedAt)},
        {kUploadProgress, optionalValue(m_fields.uploadProgress)},
        {kStorageDownloadUrl, optionalValue(m_fields.storageDownloadUrl)},
        {kSizeInBytes, optionalValue(m_fields.sizeInBytes)},
        {kUploadFinishedAt, optionalValue(m_fields.uploadFinishedAt)},
        {kIsUploadFinished, optionalValue(m_fields.isUploadFinished)},
    });
}

QString UploadedFileStruct::toString() const {
    return describe("UploadedFileStruct", toMap());
}

// An entry with no progress equals one with progress 0.0. The start and finish instants have no
// default, so an unset one equals only another unset one.
bool operator==(const UploadedFileStruct& a, const UploadedFileStruct& b) {
    return a.storagePath() == b.storagePath() && a.filePath() == b.filePath() &&
           a.uploadStartedAt() == b.uploadStartedAt() &&
           structs::sameDouble(a.uploadProgress(), b.uploadProgress()) &&
           a.storageDownloadUrl() == b.storageDownloadUrl() && a.sizeInBytes() == b.sizeInBytes() &&
           a.uploadFinishedAt() == b.uploadFinishedAt() &&
           a.isUploadFinished() == b.isUploadFinished();
}

// Must follow operator== field by field: the same readers, and hashDouble as the partner of
// sameDouble. With the raw optionals hashed instead, an unset size and a size of 0 would compare
// equal yet could get different hashes, which breaks lookups in a QHash.
size_t qHash(const UploadedFileStruct& file, size_t seed) {
    return qHashMulti(seed,
                      file.storagePath(),
                      file.filePath(),
                      structs::hashOptional(file.uploadStartedAt()),
                      structs::hashDouble(file.uploadProgress()),
                      file.storageDownloadUrl(),
                      file.sizeInBytes(),
                      structs::hashOptional(file.uploadFinishedAt()),
                      file.isUploadFinished());
}

} // namespace tc
