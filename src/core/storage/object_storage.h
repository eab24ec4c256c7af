#pragma once

#include "core/storage/storage_reference.h"
#include "core/storage/upload_task.h"
#include "core/values/error.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tc {

// Metadata given with a put.
struct SettableMetadata {
    // The object's MIME type ("audio/mpeg"); none leaves it unset.
    std::optional<QString> contentType;
};

// Metadata of a stored object.
struct ObjectMetadata {
    QString path;
    std::optional<QString> contentType;
    qint64 size = 0;
    Timestamp timeCreated;
    Timestamp updated;
};

// The app's object storage: audio files under paths such as
// "users/<uid>/uploads/<time stamp>_<position>.<ext>". Two implementations sit
// behind it: the embedded one in the app's data folder (the default) and the
// hosted storage.
//
// Threading: every call is made on one thread (the UI thread). Results are
// delivered on the context's thread, always asynchronously (never from inside
// the call), and never after the context has been destroyed. Upload tasks
// signal on the thread that started them (see UploadTask).
//
// Failures carry an ErrorCode: invalid-argument (a refused path), not-found (a
// missing object or local file), permission-denied (the access rules refuse
// the signed-in user, or nobody is signed in: the hosted storage's
// "unauthorized"), resource-exhausted (disk full, quota), unavailable,
// cancelled (a cancelled upload, or one the storage's destruction stopped),
// ...
//
// Lifetime: an upload task may outlive its storage; destroying the storage
// cancels its running uploads, whose tasks then end in Error (cancelled)
// without touching the storage. Whoever calls the storage later (an upload
// job asking for a download URL) holds it through a std::weak_ptr and never
// keeps it alive.
class ObjectStorage {
public:
    template <typename T> using Callback = std::function<void(Result<T>)>;

    ObjectStorage() = default;
    ObjectStorage(const ObjectStorage&) = delete;
    ObjectStorage& operator=(const ObjectStorage&) = delete;
    virtual ~ObjectStorage() = default;

    // The reference of `path` under the storage root; invalid-argument for a
    // path that StorageReference refuses (or that this backend cannot hold).
    virtual Result<StorageReference> reference(const QString& path) const;

    // Uploads the local file at `localFilePath` (a plain path, used as it
    // is) to the reference, replacing an object already there. The file is
    // read as it is when the upload runs; a missing or unreadable file ends
    // the task in Error. The task belongs to the caller.
    virtual std::unique_ptr<UploadTask> putFile(const StorageReference& reference,
                                                const QString& localFilePath,
                                                const SettableMetadata& metadata) = 0;

    // Uploads the bytes to the reference, as putFile.
    virtual std::unique_ptr<UploadTask> putData(const StorageReference& reference,
                                                const QByteArray& data,
                                                const SettableMetadata& metadata) = 0;

    // A URL from which the object can be read and played; it stays valid
    // across restarts of the app. Not-found when there is no object.
    virtual void
    downloadUrl(const StorageReference& reference, QObject* context, Callback<QUrl> callback) = 0;

    // The object's metadata; not-found when there is no object.
    virtual void getMetadata(const StorageReference& reference,
                             QObject* context,
                             Callback<ObjectMetadata> callback) = 0;

    // Whether an upload here costs only this computer's disk: then the
    // upload batch starts a file's upload while its duplicate check runs
    // (and deletes what it stored when the user skips the file), rather
    // than after the check. False unless a backend says otherwise.
    virtual bool writesLocally() const { return false; }

    // Removes the object; not-found when there is none. Only a storage that
    // writesLocally is asked to (the default answers unimplemented).
    virtual void deleteObject(const StorageReference& reference,
                              QObject* context,
                              std::function<void(Status)> callback);
};

} // namespace tc
