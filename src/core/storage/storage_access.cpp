/*
 * Decides whether the signed-in user may read or write an object, from the path of its reference
 * and, for an upload, its content type and size. check() splits the path into a uid and the rest
 * and compares them with the rules; checkUpload() runs check() first and then adds its own tests.
 * No decision depends on an earlier call, and each refusal is a permission-denied error that says
 * why.
 */
#include "core/storage/storage_access.h"

#include <QLocale>

namespace tc::storage_access {
namespace {

// The uid whose folder holds `path` ("users/<uid>/<name>..."), and the rest
// of the path below the folder; none when the path is not in a user's folder.
struct InFolder {
    QString uid;
    QString rest;
};

// "users/U1/uploads/a.wav" gives uid "U1" and rest "uploads/a.wav"; "users/U1" has no second slash
// and gives none.
std::optional<InFolder> inUserFolder(const QString& path) {
    const QString prefix = QStringLiteral("users/");
    if (!path.startsWith(prefix)) {
        return std::nullopt;
    }
    const qsizetype slash = path.indexOf(QLatin1Char('/'), prefix.size());
    // A valid reference has no empty segment, so a slash here is followed by
    // at least one more segment.
    if (slash < 0) {
        return std::nullopt;
    }
    return InFolder{path.mid(prefix.size(), slash - prefix.size()), path.mid(slash + 1)};
}

// Groups digits the English way whatever the user's locale: 2147483648 becomes "2,147,483,648".
QString bytes(qint64 n) {
    return QLocale(QLocale::English).toString(n);
}

} // namespace

const QStringList& uploadContentTypes() {
    static const QStringList types{
        QStringLiteral("audio/mpeg"), QStringLiteral("audio/x-wav"), QStringLiteral("audio/x-aac")};
    return types;
}

Status check(const std::optional<QString>& uid, const StorageReference& reference, Access access) {
    const bool read = access == Access::Read;
    if (!uid) {
        return Error{
            ErrorCode::PermissionDenied,
            QStringLiteral("Nobody is signed in, so \"%1\" may not be %2.")
                .arg(reference.path(), read ? QStringLiteral("read") : QStringLiteral("written"))};
    }
    const std::optional<InFolder> folder = inUserFolder(reference.path());
    // The uid is compared whole, so U1 gets nothing from "users/U10/". The slash in "uploads/"
    // refuses writes both to an object named "uploads" and to a folder such as "uploads2".
    if (folder && folder->uid == *uid) {
        // Writes go to the uploads folder, one segment or more below it.
        if (read || folder->rest.startsWith(QLatin1String("uploads/"))) {
            return Done{};
        }
    }
    return Error{ErrorCode::PermissionDenied,
                 read ? QStringLiteral("The signed-in user may not read \"%1\": each user reads "
                                       "only under users/<own id>/.")
                            .arg(reference.path())
                      : QStringLiteral("The signed-in user may not write \"%1\": each user "
                                       "uploads only under users/<own id>/uploads/.")
                            .arg(reference.path())};
}

Status checkUpload(const std::optional<QString>& uid,
                   const StorageReference& reference,
                   const Upload& upload) {
    if (Status allowed = check(uid, reference, Access::Write); !allowed) {
        return allowed;
    }
    // A missing type is refused like an unknown one, and the match is exact, so "Audio/MPEG"
    // fails.
    if (!upload.contentType || !uploadContentTypes().contains(*upload.contentType)) {
        return Error{
            ErrorCode::PermissionDenied,
            QStringLiteral("\"%1\" may not be stored as %2: uploads are mp3, wav or aac "
                           "audio (%3).")
                .arg(reference.path(),
                     upload.contentType ? *upload.contentType : QStringLiteral("no content type"),
                     uploadContentTypes().join(QStringLiteral(", ")))};
    }
    // An upload of exactly maxBytes passes; one byte more is refused.
    if (upload.size > upload.maxBytes) {
        return Error{ErrorCode::PermissionDenied,
                     QStringLiteral("\"%1\" is %2 bytes; an upload may be at most %3 bytes.")
                         .arg(reference.path(), bytes(upload.size), bytes(upload.maxBytes))};
    }
    return Done{};
}

} // namespace tc::storage_access
