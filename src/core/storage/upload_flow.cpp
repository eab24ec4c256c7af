/*
 * Takes one picked file from its duplicate check through its upload to the completion handler. The
 * check and the upload may finish in either order: each stores its result and calls
 * proceedIfReady, which goes on only once the upload has completed and the check, or the user's
 * answer to a match, allows it. m_ended closes the flow exactly once, by handover, skip or
 * failure, and later reports then find nothing to do. Callbacks hold the flow by shared pointer,
 * so it can outlive the batch, which hears of results only while mayReport holds.
 */
#include "core/storage/upload_flow.h"

#include "core/storage/upload_batch.h"
#include "core/storage/upload_job.h"

#include <QCoreApplication>
#include <QLoggingCategory>

namespace tc::storage_detail {

namespace {
Q_LOGGING_CATEGORY(lcFlow, "tunecrate.upload")
} // namespace

// begin() is kept out of the constructor because shared_from_this needs a shared_ptr that already
// owns the flow.
std::shared_ptr<UploadFlow> UploadFlow::start(Setup setup) {
    std::shared_ptr<UploadFlow> flow(new UploadFlow(std::move(setup)));
    flow->begin();
    return flow;
}

// A flow started under generation 0 stays silent once clear() has raised the batch's to 1, even if
// its handler fails later.
bool UploadFlow::mayReport() const {
    return m_setup.batch && m_setup.batch->m_generation == m_setup.generation;
}

void UploadFlow::begin() {
    if (!m_setup.check) {
        startUpload();
        return;
    }
    // Set before the check is called, since onChecked drops a result that finds any other state.
    m_check = Check::Running;
    const std::shared_ptr<ObjectStorage> storage = m_setup.storage.lock();
    // Started here, the upload is already under way when onChecked or answer calls startUpload
    // again; m_started makes that call do nothing.
    if (storage && storage->writesLocally()) {
        startUpload();
    }
    m_setup.check(
        m_setup.file, m_setup.origin, [self = shared_from_this()](DuplicateCheckResult result) {
            self->onChecked(std::move(result));
        });
}

void UploadFlow::startUpload() {
    if (m_started || m_ended) {
        return;
    }
    m_started = true;
    UploadCallbacks callbacks;
    // The job's callbacks keep the flow while the upload runs.
    callbacks.onProgress = [self = shared_from_this()](double progress, int index) {
        if (self->mayReport()) {
            self->m_setup.batch->onProgress(self->m_setup.generation, index, progress);
        }
    };
    callbacks.onComplete = [self = shared_from_this()](const UploadedFileStruct& record, int) {
        self->onComplete(record);
    };
    callbacks.onError = [self = shared_from_this()](const Error& error, int) {
        self->onError(error);
    };
    m_job = uploadSelectedFileWithProgress(
        m_setup.storage, m_setup.file, m_setup.index, std::move(callbacks), m_setup.clock);
}

void UploadFlow::onChecked(DuplicateCheckResult result) {
    if (m_ended || m_check != Check::Running) {
        return;
    }
    // Stored before proceedIfReady can pass, so the handler sees the hash in its origin.
    m_setup.origin.contentHash = result.contentHash;
    if (result.match) {
        m_check = Check::Matched;
        // The files after it need not wait for the answer.
        m_setup.turn->skip();
        if (!mayReport()) {
            skip(); // nobody to ask
            return;
        }
        m_setup.batch->onDuplicateChecked(m_setup.generation, m_setup.index, result.match);
        return;
    }
    m_check = Check::Clear;
    if (mayReport()) {
        m_setup.batch->onDuplicateChecked(m_setup.generation, m_setup.index, std::nullopt);
    }
    startUpload();
    proceedIfReady();
}

// Only the first answer to a match counts. After "upload anyway" the file may already be stored,
// in which case proceedIfReady hands it over at once.
void UploadFlow::answer(Answer answer) {
    if (m_ended || m_check != Check::Matched || m_answer != Answer::None ||
        answer == Answer::None) {
        return;
    }
    m_answer = answer;
    if (answer == Answer::Skip) {
        skip();
        return;
    }
    startUpload();
    proceedIfReady();
}

// The batch is dropped first, so skip() reports nothing into it. A check still running is left
// alone; if it matches later, onChecked skips the file itself.
void UploadFlow::detach() {
    m_setup.batch = nullptr;
    if (m_check == Check::Matched && m_answer == Answer::None) {
        skip();
    }
}

void UploadFlow::skip() {
    if (m_ended) {
        return;
    }
    // Set before the cancel, so that onError ignores the failure it causes. m_answer is set even
    // if nobody was asked, because onComplete relies on it to delete a late copy.
    m_ended = true;
    m_answer = Answer::Skip;
    if (m_completed) {
        discardStored();
    } else if (m_job) {
        m_job->cancel(); // its failure is not reported: the file was skipped
    }
    if (mayReport()) {
        m_setup.batch->onSkipped(m_setup.generation, m_setup.index);
    }
}

void UploadFlow::discardStored() {
    // Stored beside the check: the copy goes again.
    const std::shared_ptr<ObjectStorage> storage = m_setup.storage.lock();
    // With the storage gone, the error result leads to the return below and nothing is deleted.
    auto reference = storage ? storage->reference(m_completed->storagePath())
                             : Result<StorageReference>(Error{});
    if (!reference) {
        return;
    }
    storage->deleteObject(
        *reference, QCoreApplication::instance(), [path = reference->path()](Status status) {
            if (!status) {
                qCWarning(lcFlow).noquote() << "the skipped upload" << path
                                            << "was not removed:" << status.error().toString();
            }
        });
}

void UploadFlow::onComplete(const UploadedFileStruct& record) {
    if (m_ended) {
        if (m_answer == Answer::Skip && !m_completed) {
            // Completed just before its cancel took effect.
            m_completed = record;
            discardStored();
        }
        return;
    }
    m_completed = record;
    proceedIfReady();
}

void UploadFlow::onError(const Error& error) {
    if (m_ended) {
        return;
    }
    m_ended = true;
    // A matched file gave up its turn in onChecked; any other must do so here, or the files picked
    // after it would keep waiting.
    if (m_check != Check::Matched) {
        m_setup.turn->skip();
    }
    if (mayReport()) {
        m_setup.batch->onFailed(m_setup.generation, m_setup.index, error);
    }
}

void UploadFlow::proceedIfReady() {
    if (m_ended || !m_completed) {
        return;
    }
    // While the check is running, or a match is unanswered, a completed upload stops here and the
    // record waits in m_completed.
    const bool inTurn = m_check == Check::None || m_check == Check::Clear;
    if (!inTurn && m_answer != Answer::UploadAnyway) {
        return;
    }
    m_ended = true;
    const UploadedFileStruct record = *m_completed;
    if (mayReport()) {
        m_setup.batch->onComplete(m_setup.generation, m_setup.index, record);
    }
    const UploadCompletionHandler handler = m_setup.handler;
    if (!handler) {
        // Even without a handler the turn must be given up, for the sake of later files.
        m_setup.turn->skip();
        return;
    }
    // The handler runs whether or not the batch still exists; it works for
    // the origin captured when the file was picked.
    const auto step = [self = shared_from_this(), handler, record](std::function<void()> next) {
        handler(record, self->m_setup.origin, [self, next](Status status) {
            if (!status && self->mayReport()) {
                self->m_setup.batch->onHandlerFailed(
                    self->m_setup.generation, self->m_setup.index, status.error());
            }
            next();
        });
    };
    if (inTurn) {
        m_setup.turn->run(step);
    } else {
        step([] {}); // its turn was given up when it matched
    }
}

} // namespace tc::storage_detail
