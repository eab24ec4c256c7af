/*
 * Converts a picked file's optional fields to and from a map, and compares and hashes them.
 * Reading and writing share the key constants, and the write options held by the base class take
 * no part in the map, the equality or the hash.
 */
#include "core/schema/structs/selected_file_struct.h"

#include "core/schema/conversion.h"

namespace tc {

namespace {

const QString kStoragePath = QStringLiteral("storagePath");
const QString kFilePath = QStringLiteral("filePath");
const QString kBytes = QStringLiteral("bytes");

// An unset field becomes a null Value, which withoutNulls then drops from the map.
template <typename T> Value optionalValue(const std::optional<T>& v) {
    return v ? Value(*v) : Value();
}

} // namespace

SelectedFileStruct::SelectedFileStruct(Fields fields, FirestoreUtilData utilData)
    : LKFirebaseStruct(std::move(utilData)),
      m_fields(std::move(fields)) {}

SelectedFileStruct SelectedFileStruct::fromMap(const ValueMap& data) {
    return SelectedFileStruct({
        .storagePath = castToType<QString>(data.value(kStoragePath)),
        .filePath = castToType<QString>(data.value(kFilePath)),
        .bytes = castToType<QByteArray>(data.value(kBytes)),
    });
}

ValueMap SelectedFileStruct::toMap() const {
    return withoutNulls({
        {kStoragePath, optionalValue(m_fields.storagePath)},
        {kFilePath, optionalValue(m_fields.filePath)},
        {kBytes, optionalValue(m_fields.bytes)},
    });
}

QString SelectedFileStruct::toString() const {
    return describe("SelectedFileStruct", toMap());
}

// Bytes go through the reader, so unset equals empty, while an unset path differs from an empty
// one.
bool operator==(const SelectedFileStruct& a, const SelectedFileStruct& b) {
    return a.fields().storagePath == b.fields().storagePath &&
           a.fields().filePath == b.fields().filePath && a.bytes() == b.bytes();
}

// Takes bytes through the reader too: hashing the raw optional could give equal files different
// hashes.
size_t qHash(const SelectedFileStruct& file, size_t seed) {
    return qHashMulti(seed,
                      structs::hashOptional(file.fields().storagePath),
                      structs::hashOptional(file.fields().filePath),
                      file.bytes());
}

} // namespace tc
