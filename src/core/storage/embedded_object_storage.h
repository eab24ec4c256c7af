#pragma once

#include "core/storage/object_storage.h"
#include "core/storage/storage_access.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tc {

// The object storage in a folder of this computer: the app's default
// backend. The app passes <data dir>/storage as the root; the object at path
// P is the file <root>/P.
//
// Writes: each put runs on a worker thread (at most maxParallelUploads at
// once; later puts wait their turn), copying in chunks of chunkSize (1 MiB:
// in-kernel copy_file_range where the system offers it, else read and write).
// The object is written under a partial name in its own folder, flushed to
// disk, renamed into place and its folder flushed, so a half-written object
// never appears at its path, even after a crash or a power cut (see
// storage_detail::writeFileAtomically). A failed or cancelled put removes its
// partial file; leftovers of a crash are swept when the storage is opened.
//
// Progress: after the first snapshot (0 of the size, as soon as the size is
// known), a Running snapshot follows a chunk when at least progressBytes
// (256 KiB) were written since the last snapshot, or progressIntervalMs
// (100 ms) have passed since it: at most one per chunk, so a fast copy of a
// large file does not flood the UI thread with events.
//
// Metadata (content type, size, created and updated times) is kept in
// <root>/.metadata.db (see storage_detail::ObjectMetadataTable), written after
// the object is in place. The file is the truth: an object without a row
// (a crash between the two) reports its file's size and modification time and
// the content type of its extension; a row whose file is gone is not-found.
//
// One copy: a put whose content equals an object already stored under the
// same user's folder gives that object's file a second name (a hard link)
// instead of writing the bytes again (storage_detail::linkEqualObjectFor*).
//
// Download URLs are file: URLs of the object's file (QUrl::fromLocalFile),
// readable and playable by the audio player, and valid across restarts as
// long as the data folder stays where it is.
//
// Access: every call is checked for the user that currentUid() names at that
// moment (storage_access: a user reads only under users/<own uid>/ and puts
// only under users/<own uid>/uploads/, objects of the app's audio content
// types of at most maxUploadBytes; signed out, nothing). A refused put ends
// its task in Error (permission-denied) without touching the disk (a file is
// judged by its size before it is read, and a put stops should the file grow
// past the limit while it is copied); a refused read delivers
// permission-denied.
//
// Modes: the root, every folder under it and every file (objects, partial
// files, the metadata database) belong to the account alone: 0700 and 0600,
// whatever the umask; opening tightens what an earlier version left open
// (see storage_detail::tidyStorageFolder).
class EmbeddedObjectStorage final : public ObjectStorage {
public:
    // The signed-in user's uid, or none. Called on the calling thread inside
    // each call.
    using UidProvider = std::function<std::optional<QString>()>;

    struct Options {
        qint64 chunkSize = qint64{1} << 20;
        qint64 progressBytes = qint64{256} << 10;
        int progressIntervalMs = 100;
        int maxParallelUploads = 4;
        // Partial files last modified at least this long ago are removed when
        // the storage opens (younger ones may belong to another running
        // instance of the app).
        qint64 stalePartialFileAgeSeconds = 3600;
        // The largest object a put may store (deploy/storage.rules has the
        // same default); a larger one is refused with permission-denied.
        qint64 maxUploadBytes = storage_access::defaultMaxUploadBytes;
        // Test seam: called on the worker after every chunk written, with the
        // object's path and the bytes written so far. A failure aborts the put
        // as a failing write would ("disk full").
        std::function<Status(const QString& path, qint64 written)> afterChunk;
    };

    // Creates the root folder if needed, tightens the modes under it, sweeps
    // stale partial files and opens the metadata table. Fails with
    // unavailable when the folder cannot be made, or as
    // ObjectMetadataTable::open.
    static Result<std::unique_ptr<EmbeddedObjectStorage>>
    open(const QString& root, UidProvider currentUid, Options options);
    static Result<std::unique_ptr<EmbeddedObjectStorage>> open(const QString& root,
                                                               UidProvider currentUid) {
        return open(root, std::move(currentUid), Options{});
    }

    // Cancels the puts still running or waiting and waits for the workers:
    // their partial files are removed and their tasks end in Error
    // (cancelled) once their thread's event loop runs.
    ~EmbeddedObjectStorage() override;

    // The absolute root folder.
    const QString& root() const;
    // The file that holds (or would hold) the object.
    QString localPath(const StorageReference& reference) const;

    std::unique_ptr<UploadTask> putFile(const StorageReference& reference,
                                        const QString& localFilePath,
                                        const SettableMetadata& metadata) override;
    std::unique_ptr<UploadTask> putData(const StorageReference& reference,
                                        const QByteArray& data,
                                        const SettableMetadata& metadata) override;
    void downloadUrl(const StorageReference& reference,
                     QObject* context,
                     Callback<QUrl> callback) override;
    void getMetadata(const StorageReference& reference,
                     QObject* context,
                     Callback<ObjectMetadata> callback) override;
    // Uploads here are copies on this computer's disk.
    bool writesLocally() const override { return true; }
    // Removes the object's file and its metadata; allowed where reading is
    // (the user's own folder). Another object that shares its bytes (see
    // "One copy" above) keeps them.
    void deleteObject(const StorageReference& reference,
                      QObject* context,
                      std::function<void(Status)> callback) override;

    class Impl;

private:
    explicit EmbeddedObjectStorage(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace tc
