#pragma once

#include "core/schema/structs/lk_firebase_struct.h"
#include "core/values/value.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

namespace tc {

// A file chosen in the file picker; in memory only. Its map uses the field
// names as keys: "storagePath" (where the file will be written in storage),
// "filePath" (the local path) and "bytes" (the file's content; the picker does
// not fill it, files are uploaded from disk).
class SelectedFileStruct : public LKFirebaseStruct {
public:
    // The raw fields; none means not set.
    struct Fields {
        std::optional<QString> storagePath{};
        std::optional<QString> filePath{};
        std::optional<QByteArray> bytes{};
    };

    SelectedFileStruct() = default;
    explicit SelectedFileStruct(Fields fields, FirestoreUtilData utilData = {});

    // Reads the keys of the map; throws ConversionError when a key holds a
    // value of another kind.
    static SelectedFileStruct fromMap(const ValueMap& data);

    // Keys in the order above, none left out.
    ValueMap toMap() const;
    // "SelectedFileStruct({storagePath: users/U1/uploads/a.mp3, filePath: /music/a.mp3})"
    QString toString() const;

    const Fields& fields() const { return m_fields; }

    // Readers with defaults: "" and an empty byte array.
    QString storagePath() const { return m_fields.storagePath.value_or(QString()); }
    QString filePath() const { return m_fields.filePath.value_or(QString()); }
    QByteArray bytes() const { return m_fields.bytes.value_or(QByteArray()); }

    bool hasStoragePath() const { return m_fields.storagePath.has_value(); }
    bool hasFilePath() const { return m_fields.filePath.has_value(); }
    bool hasBytes() const { return m_fields.bytes.has_value(); }

    void setStoragePath(std::optional<QString> v) { m_fields.storagePath = std::move(v); }
    void setFilePath(std::optional<QString> v) { m_fields.filePath = std::move(v); }
    void setBytes(std::optional<QByteArray> v) { m_fields.bytes = std::move(v); }

    // storagePath and filePath as they are (none differs from ""); bytes byte
    // by byte with none as empty.
    friend bool operator==(const SelectedFileStruct& a, const SelectedFileStruct& b);

private:
    Fields m_fields;
};

// Agrees with operator==.
size_t qHash(const SelectedFileStruct& file, size_t seed = 0);

} // namespace tc
