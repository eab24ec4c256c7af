/*
 * Builds document and collection paths and steps between them; whether the segment count is even
 * or odd decides which kind a path is. validatePathSegments makes the checks both kinds share,
 * each tryParse adds the even or odd test, and the public constructors turn a failure into an
 * exception. Both parent methods skip the checks through the Trusted constructors, because a valid
 * path without its last segment is a valid path of the other kind. collection and document append
 * text from the caller and so use the checking constructors.
 */
#include "core/values/document_reference.h"

#include "core/values/error.h"

namespace tc {

qsizetype validatePathSegments(const QString& path, QString* error) {
    // The reason is written only when the caller passed a pointer; on success *error is left as it
    // was. A path that passes has at least one segment, so -1 cannot be mistaken for a count.
    auto fail = [&](const QString& reason) {
        if (error) {
            *error = reason;
        }
        return qsizetype{-1};
    };
    if (path.isEmpty()) {
        return fail(QStringLiteral("A document path must not be empty."));
    }
    if (path.contains(QChar(u'\0'))) {
        return fail(QStringLiteral("The path \"%1\" contains a NUL character.").arg(path));
    }
    // split keeps empty parts, so a leading, trailing or doubled slash shows up as an empty
    // segment: "a/" gives "a" and "".
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (segment.isEmpty()) {
            return fail(QStringLiteral("The path \"%1\" has an empty segment.").arg(path));
        }
        if (segment == QStringLiteral(".") || segment == QStringLiteral("..")) {
            return fail(
                QStringLiteral("The path \"%1\" has a \"%2\" segment, which is not allowed.")
                    .arg(path, segment));
        }
    }
    return segments.size();
}

std::optional<DocumentReference> DocumentReference::tryParse(const QString& path, QString* error) {
    const qsizetype count = validatePathSegments(path, error);
    if (count < 0) {
        return std::nullopt;
    }
    // users/U1 has 2 segments and passes; tracks/T1/markers has 3 and is refused.
    if (count % 2 != 0) {
        if (error) {
            *error = QStringLiteral("The path \"%1\" has %2 segments and names a collection, "
                                    "not a document (a document path has an even number).")
                         .arg(path)
                         .arg(count);
        }
        return std::nullopt;
    }
    return DocumentReference(Trusted{}, path);
}

// Throws InvalidPathError with the reason from tryParse; call tryParse directly where a malformed
// path is an expected case.
DocumentReference::DocumentReference(const QString& path) {
    QString error;
    auto parsed = tryParse(path, &error);
    if (!parsed) {
        throw InvalidPathError(error);
    }
    m_path = parsed->m_path;
}

QString DocumentReference::id() const {
    return m_path.section(QLatin1Char('/'), -1);
}

// Keeps everything before the last slash: tracks/T1/markers/M1 gives tracks/T1/markers. At least
// one segment remains, since a document path has two or more.
CollectionReference DocumentReference::parent() const {
    return CollectionReference(CollectionReference::Trusted{},
                               m_path.section(QLatin1Char('/'), 0, -2));
}

// The joined path is checked as a whole, so an empty id or "a/b" throws InvalidPathError.
CollectionReference DocumentReference::collection(const QString& collectionId) const {
    return CollectionReference(m_path + QLatin1Char('/') + collectionId);
}

std::optional<CollectionReference> CollectionReference::tryParse(const QString& path,
                                                                 QString* error) {
    const qsizetype count = validatePathSegments(path, error);
    if (count < 0) {
        return std::nullopt;
    }
    if (count % 2 != 1) {
        if (error) {
            *error = QStringLiteral("The path \"%1\" has %2 segments and names a document, "
                                    "not a collection.")
                         .arg(path)
                         .arg(count);
        }
        return std::nullopt;
    }
    return CollectionReference(Trusted{}, path);
}

CollectionReference::CollectionReference(const QString& path) {
    QString error;
    auto parsed = tryParse(path, &error);
    if (!parsed) {
        throw InvalidPathError(error);
    }
    m_path = parsed->m_path;
}

QString CollectionReference::id() const {
    return m_path.section(QLatin1Char('/'), -1);
}

std::optional<DocumentReference> CollectionReference::parent() const {
    // Without this test a single segment would be cut to an empty path, which the unchecked
    // constructor would accept.
    if (!m_path.contains(QLatin1Char('/'))) {
        return std::nullopt;
    }
    return DocumentReference(DocumentReference::Trusted{}, m_path.section(QLatin1Char('/'), 0, -2));
}

DocumentReference CollectionReference::document(const QString& documentId) const {
    return DocumentReference(m_path + QLatin1Char('/') + documentId);
}

} // namespace tc
