#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tc {

class CollectionReference;

// The path of a document: collection and document ids joined by "/", an even
// number of segments (users/U1, tracks/T1/markers/M1). Two references name the
// same document when their paths are equal.
//
// A path is refused (InvalidPathError) when it is empty, has an empty, "." or
// ".." segment, or has an odd number of segments (then it names a collection).
class DocumentReference {
public:
    explicit DocumentReference(const QString& path);

    // The reference for a path, or no reference and the reason in *error.
    static std::optional<DocumentReference> tryParse(const QString& path, QString* error = nullptr);

    const QString& path() const { return m_path; }
    // The document id: the last path segment.
    QString id() const;
    // The collection that holds the document.
    CollectionReference parent() const;
    // A sub-collection under this document.
    CollectionReference collection(const QString& collectionId) const;

    friend bool operator==(const DocumentReference& a, const DocumentReference& b) {
        return a.m_path == b.m_path;
    }
    friend bool operator<(const DocumentReference& a, const DocumentReference& b) {
        return a.m_path < b.m_path;
    }

private:
    struct Trusted {};
    DocumentReference(Trusted, QString path) : m_path(std::move(path)) {}
    friend class CollectionReference;

    QString m_path;
};

// The path of a collection: an odd number of segments (sets, tracks/T1/markers).
class CollectionReference {
public:
    explicit CollectionReference(const QString& path);
    static std::optional<CollectionReference> tryParse(const QString& path,
                                                       QString* error = nullptr);

    const QString& path() const { return m_path; }
    // The collection id: the last path segment ("markers").
    QString id() const;
    // The document that holds a sub-collection; none for a top-level collection.
    std::optional<DocumentReference> parent() const;
    // The document with the given id in this collection (the id must be one
    // valid segment).
    DocumentReference document(const QString& documentId) const;

    friend bool operator==(const CollectionReference& a, const CollectionReference& b) {
        return a.m_path == b.m_path;
    }

private:
    struct Trusted {};
    CollectionReference(Trusted, QString path) : m_path(std::move(path)) {}
    friend class DocumentReference;

    QString m_path;
};

// Checks a "/"-separated path: no empty, "." or ".." segment. Returns the
// segment count, or -1 with the reason in *error.
qsizetype validatePathSegments(const QString& path, QString* error);

inline size_t qHash(const DocumentReference& r, size_t seed = 0) {
    return ::qHash(r.path(), seed);
}
inline size_t qHash(const CollectionReference& r, size_t seed = 0) {
    return ::qHash(r.path(), seed);
}

} // namespace tc

template <> struct std::hash<tc::DocumentReference> {
    size_t operator()(const tc::DocumentReference& r) const noexcept { return qHash(r.path()); }
};
