#pragma once

#include "core/storage/storage_reference.h"
#include "core/values/error.h"

#include <QObject>
#include <QtGlobal>

#include <optional>

namespace tc {

// The state of an upload, as its snapshots report it.
enum class UploadState {
    Running, // bytes are being transferred
    Success, // the object is complete and visible under its path
    Error,   // the upload failed or was cancelled; no object was written
};

// One report of an upload's progress.
struct UploadSnapshot {
    qint64 bytesTransferred = 0;
    // The size of the whole upload; 0 while it is not known yet.
    qint64 totalBytes = 0;
    UploadState state = UploadState::Running;
    // The failure, for state Error (code cancelled after cancel()).
    std::optional<Error> error;

    friend bool operator==(const UploadSnapshot&, const UploadSnapshot&) = default;
};

// One upload of an object, as a stream of snapshots that ends.
//
// The task lives on the thread that started it (the UI thread) and all its
// signals are emitted there, always from the event loop, never from inside
// the call that started it; so connecting right after the put is in time.
// Order: any number of snapshotChanged() in state Running (bytesTransferred
// never decreasing), then exactly one final snapshotChanged() in state
// Success or Error, then ended(). Nothing follows ended().
//
// Destroying a task that has not ended cancels its upload (no object is
// written) and no signal follows. Do not delete a task from inside one of its
// own signals; use deleteLater().
class UploadTask : public QObject {
    Q_OBJECT

public:
    ~UploadTask() override;

    const StorageReference& reference() const { return m_reference; }
    // The latest snapshot delivered; Running, 0 of 0 before the first.
    const UploadSnapshot& snapshot() const { return m_snapshot; }
    bool isEnded() const { return m_ended; }

    // Asks the upload to stop. Unless it has already completed, it ends in
    // state Error with code cancelled, and no object (and no partial object)
    // is left at its path. Returns at once; the final snapshot follows.
    virtual void cancel() = 0;

signals:
    void snapshotChanged(const tc::UploadSnapshot& snapshot);
    // The end of the stream, after the final snapshot.
    void ended();

protected:
    explicit UploadTask(StorageReference reference, QObject* parent = nullptr);

    // For implementations, on the task's thread: emits the snapshot; a
    // Success or Error snapshot is final and is followed by ended(). Calls
    // after the final snapshot are ignored.
    void deliver(const UploadSnapshot& snapshot);

private:
    StorageReference m_reference;
    UploadSnapshot m_snapshot;
    bool m_ended = false;
};

} // namespace tc

Q_DECLARE_METATYPE(tc::UploadSnapshot)
