#pragma once

#include "core/values/error.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace tc::storage_detail {

// How a write is driven: chunk size, cancellation and progress. Every
// function here is called on the writing thread.
struct WriteControl {
    // Bytes per copy step (a copy_file_range call, or a read and a write).
    qint64 chunkSize = qint64{1} << 20;
    // Polled before every chunk; true aborts the write with code cancelled.
    std::function<bool()> isCancelled;
    // Called once the size is known (written 0), then after every chunk, with
    // the bytes written so far and the expected total (at least written).
    std::function<void(qint64 written, qint64 total)> progress;
    // Called after every chunk; a failure aborts the write as a failing
    // write would (a test seam for "disk full" and the like).
    std::function<Status(qint64 written)> afterChunk;
};

// Writes an object so that it appears whole or not at all:
// 1. the missing folders from `root` down to the object's folder are made
//    (mode 0700), each new one made durable in its parent;
// 2. the content goes to a partial file (mode 0600) in the object's folder,
//    named ".partial-" + 16 random hex digits: 25 bytes, so any object name
//    the file system takes has a partial name it takes too;
// 3. the partial file is flushed to disk (fsync) and closed;
// 4. it is renamed to the object's name (replacing an older object);
// 5. the folder is flushed (fsync), so the rename survives a power cut.
// On any failure or cancellation the partial file is removed and nothing
// appears at the object's path (an older object there is left untouched).
// A crash leaves at most a partial file, which tidyStorageFolder sweeps.
//
// `relativePath` must be a valid storage path (StorageReference). Returns the
// bytes written.
Result<qint64> writeFileAtomically(const QString& sourcePath,
                                   const QString& root,
                                   const QString& relativePath,
                                   const WriteControl& control);
Result<qint64> writeBytesAtomically(const QByteArray& data,
                                    const QString& root,
                                    const QString& relativePath,
                                    const WriteControl& control);

// Gives the file open at `existingFd` (an object at `existingPath`) a second
// name, the object at `relativePath`, so that two objects share one copy of
// their bytes: a hard link made under a partial name in the object's folder
// (the folders made as above), renamed into place, the folder flushed. The
// first object is untouched, and removing either name leaves the other.
// Objects are never written in place (a put renames a new file over the
// name), so neither can change the other. Fails with the system's error
// when the file system offers no hard links here (the caller copies).
Status linkAtomically(int existingFd,
                      const QString& existingPath,
                      const QString& root,
                      const QString& relativePath);

// Whether `fileName` is the name of a partial file: step 2 above, or
// "." + object name + ".partial-" + 16 hex digits as earlier versions named
// them.
bool isPartialFileName(const QString& fileName);

// The Error for a failed system call: the code from errno (not-found,
// permission-denied, resource-exhausted for a full disk or a file too large,
// invalid-argument, unavailable for I/O errors) and the message
// `what` + ": " + the system's text + ".".
Error systemError(int errnoValue, const QString& what);

} // namespace tc::storage_detail
