#include "core/storage/upload_task.h"

#include <QPointer>

namespace tc {

UploadTask::UploadTask(StorageReference reference, QObject* parent)
    : QObject(parent),
      m_reference(std::move(reference)) {}

UploadTask::~UploadTask() = default;

void UploadTask::deliver(const UploadSnapshot& snapshot) {
    if (m_ended) {
        return;
    }
    m_snapshot = snapshot;
    const bool final = snapshot.state != UploadState::Running;
    if (final) {
        m_ended = true;
    }
    // A receiver may delete the task from a slot (against the advice above);
    // stop touching it then.
    const QPointer<UploadTask> alive(this);
    emit snapshotChanged(m_snapshot);
    if (final && alive) {
        emit ended();
    }
}

} // namespace tc
