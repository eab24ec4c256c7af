#pragma once

#include "core/schema/structs/lk_firebase_struct.h"
#include "core/values/value.h"

#include <QString>

#include <optional>
#include <utility>

namespace tc {

// One entry of an upload list with its progress; in memory only. Its map uses
// the field names as keys: "storagePath", "filePath", "uploadStartedAt",
// "uploadProgress" (0.0 to 1.0), "storageDownloadUrl", "sizeInBytes",
// "uploadFinishedAt", "isUploadFinished".
class UploadedFileStruct : public LKFirebaseStruct {
public:
    // The raw fields; none means not set.
    struct Fields {
        std::optional<QString> storagePath{};
        std::optional<QString> filePath{};
        std::optional<Timestamp> uploadStartedAt{};
        std::optional<double> uploadProgress{};
        std::optional<QString> storageDownloadUrl{};
        std::optional<qint64> sizeInBytes{};
        std::optional<Timestamp> uploadFinishedAt{};
        std::optional<bool> isUploadFinished{};
    };

    UploadedFileStruct() = default;
    explicit UploadedFileStruct(Fields fields, FirestoreUtilData utilData = {});

    // Reads the keys of the map; "uploadProgress" accepts any number,
    // "sizeInBytes" a double with no fraction. Throws ConversionError when a
    // key holds a value of another kind.
    static UploadedFileStruct fromMap(const ValueMap& data);

    // Keys in the order above, none left out.
    ValueMap toMap() const;
    // "UploadedFileStruct({filePath: /music/a.mp3, ...})"
    QString toString() const;

    const Fields& fields() const { return m_fields; }

    // Readers with defaults: "", 0.0, 0, false; the two instants have none.
    QString storagePath() const { return m_fields.storagePath.value_or(QString()); }
    QString filePath() const { return m_fields.filePath.value_or(QString()); }
    std::optional<Timestamp> uploadStartedAt() const { return m_fields.uploadStartedAt; }
    double uploadProgress() const { return m_fields.uploadProgress.value_or(0.0); }
    QString storageDownloadUrl() const { return m_fields.storageDownloadUrl.value_or(QString()); }
    qint64 sizeInBytes() const { return m_fields.sizeInBytes.value_or(0); }
    std::optional<Timestamp> uploadFinishedAt() const { return m_fields.uploadFinishedAt; }
    bool isUploadFinished() const { return m_fields.isUploadFinished.value_or(false); }

    bool hasStoragePath() const { return m_fields.storagePath.has_value(); }
    bool hasFilePath() const { return m_fields.filePath.has_value(); }
    bool hasUploadStartedAt() const { return m_fields.uploadStartedAt.has_value(); }
    bool hasUploadProgress() const { return m_fields.uploadProgress.has_value(); }
    bool hasStorageDownloadUrl() const { return m_fields.storageDownloadUrl.has_value(); }
    bool hasSizeInBytes() const { return m_fields.sizeInBytes.has_value(); }
    bool hasUploadFinishedAt() const { return m_fields.uploadFinishedAt.has_value(); }
    bool hasIsUploadFinished() const { return m_fields.isUploadFinished.has_value(); }

    void setStoragePath(std::optional<QString> v) { m_fields.storagePath = std::move(v); }
    void setFilePath(std::optional<QString> v) { m_fields.filePath = std::move(v); }
    void setUploadStartedAt(std::optional<Timestamp> v) { m_fields.uploadStartedAt = v; }
    void setUploadProgress(std::optional<double> v) { m_fields.uploadProgress = v; }
    void setStorageDownloadUrl(std::optional<QString> v) {
        m_fields.storageDownloadUrl = std::move(v);
    }
    void setSizeInBytes(std::optional<qint64> v) { m_fields.sizeInBytes = v; }
    void setUploadFinishedAt(std::optional<Timestamp> v) { m_fields.uploadFinishedAt = v; }
    void setIsUploadFinished(std::optional<bool> v) { m_fields.isUploadFinished = v; }

    // Compares the readers' values: strings with none as "", progress with
    // none as 0.0, size with none as 0, finished with none as false; the two
    // instants as they are.
    friend bool operator==(const UploadedFileStruct& a, const UploadedFileStruct& b);

private:
    Fields m_fields;
};

// Agrees with operator==.
size_t qHash(const UploadedFileStruct& file, size_t seed = 0);

} // namespace tc
