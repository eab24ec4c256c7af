#pragma once

#include "core/storage/storage_reference.h"
#include "core/values/error.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tc::storage_access {

// What a call does with an object: Read (download URL, metadata) or Write
// (put).
enum class Access { Read, Write };

// The largest object a put may store: 2 GiB (2,147,483,648 bytes), the
// limit deploy/storage.rules gives the hosted storage. The embedded storage
// takes it unless its options say otherwise; a deployment that wants another
// limit changes the rules file and the setting together.
constexpr qint64 defaultMaxUploadBytes = qint64{2} * 1024 * 1024 * 1024;

// The content types a put may store: those of the audio files the app
// uploads (mp3, wav and aac, as contentTypeForPath names them).
const QStringList& uploadContentTypes();

// The access rules of the object storage for the signed-in user, the same
// rules as deploy/storage.rules gives the hosted storage:
//
//   users/{uid}/{one or more segments}          read: uid only
//   users/{uid}/uploads/{one or more segments}  write: uid only, an object of
//                                               an upload content type and
//                                               at most the size limit
//   anything else                               denied
//
// Without a signed-in user everything is denied. A refusal is
// permission-denied (the hosted storage's "unauthorized") and names the path.
//
// check() judges where a call goes; checkUpload() a put whole: where, what
// type and how large (maxBytes: the limit in force).
Status check(const std::optional<QString>& uid, const StorageReference& reference, Access access);

struct Upload {
    qint64 size = 0;
    std::optional<QString> contentType;
    qint64 maxBytes = defaultMaxUploadBytes;
};
Status checkUpload(const std::optional<QString>& uid,
                   const StorageReference& reference,
                   const Upload& upload);

} // namespace tc::storage_access
