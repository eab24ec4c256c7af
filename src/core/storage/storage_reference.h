#pragma once

#include "core/values/error.h"

#include <QHashFunctions>
#include <QString>

namespace tc {

// The path of one object in the object storage, relative to the storage root
// (the bucket of the hosted storage, <data dir>/storage of the embedded one):
// "users/U1/uploads/1721901600000000_0.wav".
//
// Only valid paths make a reference, so an object can never be written
// outside the storage root. A path is refused when it
// - is empty or longer than 1024 bytes in UTF-8 (the hosted limit);
// - contains a NUL or another control character (U+0000 to U+001F, U+007F);
// - contains a backslash;
// - is absolute (starts with "/");
// - has an empty segment ("a//b", a trailing "/");
// - has a "." or ".." segment;
// - has a segment starting with "." : such names are reserved for the
//   storage's own files (partly written objects, the metadata table);
// - has a segment longer than 255 bytes in UTF-8 (the longest file name the
//   embedded storage can write; every shorter one is stored).
// The app's object paths come from getStoragePath and pass these rules.
class StorageReference {
public:
    // The reference for `path`, or invalid-argument naming the path and the
    // rule it breaks.
    static Result<StorageReference> parse(const QString& path);

    const QString& path() const { return m_path; }
    // The last segment: "1721901600000000_0.wav".
    QString name() const;

    friend bool operator==(const StorageReference&, const StorageReference&) = default;

private:
    explicit StorageReference(QString path) : m_path(std::move(path)) {}
    QString m_path;
};

// Why `path` cannot be a storage path ("it has a \"..\" segment"), or an
// empty string when it can.
QString storagePathProblem(const QString& path);

inline size_t qHash(const StorageReference& r, size_t seed = 0) {
    return ::qHash(r.path(), seed);
}

} // namespace tc
