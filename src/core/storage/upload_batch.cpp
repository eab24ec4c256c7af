/*
 * Runs the uploads of picked files and keeps their state for display. selectAndUpload() asks the
 * picker for files, uploadSelectedFiles() appends an entry per file to a set of parallel lists and
 * starts a flow for it, and the methods named on... take in what becomes of the file. The lists
 * share one index per file, so they must grow and be cleared together. Reports from an earlier
 * generation are dropped, and the batch ends when the uploaded, failed and skipped counts together
 * reach the number of files to upload.
 */
#include "core/storage/upload_batch.h"

#include "core/storage/completion_sequencer.h"
#include "core/storage/upload_flow.h"
#include "core/storage/upload_job.h"
#include "core/util/upload/file_names.h"

#include <QFileInfo>
#include <QPointer>

namespace tc {

UploadBatch::UploadBatch(std::weak_ptr<ObjectStorage> storage,
                         FilePicker& picker,
                         UploadCompletionHandler completionHandler,
                         QObject* parent)
    : QObject(parent),
      m_storage(std::move(storage)),
      m_picker(&picker),
      m_completionHandler(std::move(completionHandler)),
      m_sequencer(std::make_shared<storage_detail::CompletionSequencer>()) {}

UploadBatch::~UploadBatch() {
    // Uploads go on without the batch; files that wait for an answer are
    // skipped (nobody is left to ask).
    const auto flows = m_flows;
    for (const auto& flow : flows) {
        if (flow) {
            flow->detach();
        }
    }
}

QStringList UploadBatch::allowedExtensions() {
    return {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aac")};
}

// An index out of range gives none, the same as a file without an error, so a caller with an
// outdated index needs no check of its own.
std::optional<Error> UploadBatch::errorAt(int index) const {
    if (index < 0 || index >= m_errors.size()) {
        return std::nullopt;
    }
    return m_errors.at(index);
}

std::optional<QString> UploadBatch::cannotPlayAt(int index) const {
    if (index < 0 || index >= m_cannotPlay.size()) {
        return std::nullopt;
    }
    return m_cannotPlay.at(index);
}

std::optional<DuplicateMatch> UploadBatch::duplicateAt(int index) const {
    if (index < 0 || index >= m_duplicates.size()) {
        return std::nullopt;
    }
    return m_duplicates.at(index);
}

bool UploadBatch::isSkippedAt(int index) const {
    return index >= 0 && index < m_skipped.size() && m_skipped.at(index);
}

// Gives the question only once it has been asked and while it still covers the file: a file
// without a match, or one whose question is answered, gives none.
std::optional<int> UploadBatch::duplicateQuestionAt(int index) const {
    if (index < 0 || index >= m_questionOf.size()) {
        return std::nullopt;
    }
    for (const Question& question : m_questions) {
        if (question.id == m_questionOf.at(index) && question.asked &&
            question.files.contains(index)) {
            return question.id;
        }
    }
    return std::nullopt;
}

QList<int> UploadBatch::openDuplicateQuestions() const {
    QList<int> ids;
    for (const Question& question : m_questions) {
        if (question.asked) {
            ids.append(question.id);
        }
    }
    return ids;
}

QList<int> UploadBatch::duplicateQuestionFiles(int question) const {
    for (const Question& q : m_questions) {
        if (q.id == question && q.asked) {
            return q.files;
        }
    }
    return {};
}

void UploadBatch::answerDuplicates(int question, bool uploadAnyway) {
    const auto it = std::find_if(m_questions.begin(), m_questions.end(), [&](const Question& q) {
        return q.id == question && q.asked;
    });
    if (it == m_questions.end()) {
        return;
    }
    // The files are copied and the question is removed before a flow hears the answer. A second
    // answer to the same id then finds nothing, and a flow that reports back at once cannot alter
    // the list being walked.
    const QList<int> files = it->files;
    m_questions.erase(it);
    for (int index : files) {
        if (const auto& flow = m_flows.value(index)) {
            flow->answer(uploadAnyway ? storage_detail::UploadFlow::Answer::UploadAnyway
                                      : storage_detail::UploadFlow::Answer::Skip);
        }
    }
    emit changed();
}

bool UploadBatch::updateUploadedFilesAtIndex(
    int index, const std::function<UploadedFileStruct(const UploadedFileStruct&)>& change) {
    if (index < 0 || index >= m_uploadedFiles.size()) {
        return false;
    }
    m_uploadedFiles[index] = change(m_uploadedFiles.at(index));
    return true;
}

Timestamp UploadBatch::now() const {
    return m_clock ? m_clock() : Timestamp::now();
}

void UploadBatch::selectAndUpload(const UploadOrigin& origin) {
    selectFilesWithAllowedExtensions(
        *m_picker,
        allowedExtensions(),
        origin.owner.uid(),
        this,
        [this, origin](std::optional<QList<SelectedFileStruct>> files) {
            m_selectedFiles = std::move(files);
            if (!m_selectedFiles || m_selectedFiles->isEmpty()) {
                emit changed();
                emit nothingSelected();
                return;
            }
            uploadSelectedFiles(*m_selectedFiles, origin);
        },
        m_clock);
}

void UploadBatch::uploadSelectedFiles(const QList<SelectedFileStruct>& files,
                                      const UploadOrigin& origin) {
    if (files.isEmpty()) {
        return;
    }
    m_batchFileIndex = 0;
    // Files picked while others still upload join the running batch: 2 files and then 3 make 5 to
    // upload, and isUploadingChanged(true) is emitted once.
    m_filesToUploadCount += static_cast<int>(files.size());
    const bool wasUploading = m_isUploading;
    m_isUploading = true;
    if (!wasUploading) {
        emit isUploadingChanged(true);
    }

    const quint64 generation = m_generation;
    // One reading for the whole selection, so its files share selectedAt and differ in position.
    const Timestamp selectedAt = now();
    Question question;
    question.id = m_nextQuestion++;
    if (m_duplicateCheck) {
        // Counts the files whose check has yet to answer. The question is in the list before a
        // flow starts, so that a check's answer finds it.
        question.unchecked = static_cast<int>(files.size());
        m_questions.append(question);
    }
    for (const SelectedFileStruct& file : files) {
        UploadedFileStruct record;
        record.setFilePath(file.filePath());
        record.setUploadStartedAt(now());
        m_uploadedFiles.append(record);
        m_errors.append(std::nullopt);
        m_cannotPlay.append(std::nullopt);
        m_duplicates.append(std::nullopt);
        m_skipped.append(false);
        m_questionOf.append(m_duplicateCheck ? question.id : -1);
        // The entry is added before start(), so that a report made while the flow is starting
        // finds every list long enough.
        m_flows.append(nullptr);

        UploadOrigin fileOrigin = origin;
        fileOrigin.selectedAt = selectedAt;
        fileOrigin.position = m_batchFileIndex;
        storage_detail::UploadFlow::Setup setup{
            .index = m_nextUploadIndex,
            .generation = generation,
            .file = file,
            .origin = std::move(fileOrigin),
            // The file's turn for the completion handler, taken in pick
            // order. A flow that goes without handing its file over gives
            // it up.
            .turn = m_sequencer->reserve(),
            .handler = m_completionHandler,
            .storage = m_storage,
            .clock = m_clock,
            .batch = this,
            .check = m_duplicateCheck,
        };
        m_flows[m_nextUploadIndex] = storage_detail::UploadFlow::start(std::move(setup));
        // The position restarts with each selection, the index only with clear(): after 2 files,
        // the next 3 have positions 0 to 2 and indexes 2 to 4.
        ++m_batchFileIndex;
        ++m_nextUploadIndex;
    }
    emit changed();
}

void UploadBatch::onProgress(quint64 generation, int index, double progress) {
    // The generation is tested first, so a late report cannot write to a new file that has the
    // same index.
    if (generation != m_generation ||
        !updateUploadedFilesAtIndex(index, [progress](const UploadedFileStruct& record) {
            UploadedFileStruct updated = record;
            updated.setUploadProgress(progress);
            return updated;
        })) {
        return;
    }
    emit uploadedFileChanged(index);
    emit changed();
}

void UploadBatch::onComplete(quint64 generation, int index, const UploadedFileStruct& r) {
    if (generation != m_generation) {
        return;
    }
    // Only what the upload produced is taken over; the file path, start time and progress stay as
    // recorded here.
    updateUploadedFilesAtIndex(index, [&r](const UploadedFileStruct& record) {
        UploadedFileStruct updated = record;
        updated.setStoragePath(r.storagePath());
        updated.setSizeInBytes(r.sizeInBytes());
        updated.setStorageDownloadUrl(r.fields().storageDownloadUrl);
        updated.setUploadFinishedAt(r.uploadFinishedAt());
        updated.setIsUploadFinished(true);
        return updated;
    });
    m_stopReasons.remove(index); // it completed before its cancel took effect
    // With a check set, the file is not counted yet: onChecked() counts it, so the batch stays
    // open until the check answers. The QPointer covers an answer that comes after the batch is
    // gone.
    if (m_check && index >= 0 && index < m_uploadedFiles.size()) {
        const QPointer<UploadBatch> self(this);
        m_check(m_uploadedFiles.at(index),
                this,
                [self, generation, index](const std::optional<QString>& reason) {
                    if (self) {
                        self->onChecked(generation, index, reason);
                    }
                });
        emit uploadedFileChanged(index);
        emit changed();
        return;
    }
    ++m_uploadedFilesCount;
    emit uploadedFileChanged(index);
    endBatchIfDone();
    emit changed();
}

void UploadBatch::onChecked(quint64 generation, int index, const std::optional<QString>& reason) {
    if (generation != m_generation || index < 0 || index >= m_cannotPlay.size()) {
        return;
    }
    m_cannotPlay[index] = reason;
    // An unplayable file still counts as uploaded; its own count is kept beside that and plays no
    // part in ending the batch.
    if (reason) {
        ++m_unplayableFilesCount;
    }
    ++m_uploadedFilesCount;
    emit uploadedFileChanged(index);
    endBatchIfDone();
    emit changed();
}

void UploadBatch::onDuplicateChecked(quint64 generation,
                                     int index,
                                     const std::optional<DuplicateMatch>& match) {
    if (generation != m_generation || index < 0 || index >= m_duplicates.size()) {
        return;
    }
    m_duplicates[index] = match;
    // With three files of which the second matches, unchecked goes 3, 2, 1, 0 and files ends up
    // holding just that index; the question is then asked once for the whole selection. The
    // pointer must not be used after askIfChecked(), which may remove the question.
    if (Question* question = questionOf(index)) {
        --question->unchecked;
        if (match) {
            question->files.append(index);
        }
        askIfChecked(*question);
    }
    emit uploadedFileChanged(index);
    emit changed();
}

UploadBatch::Question* UploadBatch::questionOf(int index) {
    const int id = m_questionOf.value(index, -1);
    for (Question& question : m_questions) {
        if (question.id == id) {
            return &question;
        }
    }
    return nullptr;
}

void UploadBatch::askIfChecked(Question& question) {
    if (question.asked || question.unchecked > 0) {
        return;
    }
    if (question.files.isEmpty()) {
        // The id is copied because question is an element of the list being edited.
        const int id = question.id;
        m_questions.removeIf([id](const Question& q) { return q.id == id; });
        return;
    }
    // Set before the signal, so a slot that answers at once finds the question open.
    question.asked = true;
    emit duplicatesFound(question.id);
}

void UploadBatch::onSkipped(quint64 generation, int index) {
    // The m_skipped test keeps a file from being counted twice, which would end the batch early.
    if (generation != m_generation || index < 0 || index >= m_skipped.size() ||
        m_skipped.at(index)) {
        return;
    }
    m_skipped[index] = true;
    ++m_skippedFilesCount;
    emit uploadedFileChanged(index);
    endBatchIfDone();
    emit changed();
}

void UploadBatch::onFailed(quint64 generation, int index, const Error& error) {
    if (generation != m_generation || index < 0 || index >= m_errors.size()) {
        return;
    }
    // A file that fails is not asked about any more.
    if (Question* question = questionOf(index)) {
        // removeAll() runs whatever the other conditions give. An asked question goes when its
        // last file fails: with matches 1 and 3, the failure of 1 leaves it open for 3.
        if (question->files.removeAll(index) > 0 && question->asked && question->files.isEmpty()) {
            const int id = question->id;
            m_questions.removeIf([id](const Question& q) { return q.id == id; });
        } else if (const auto& flow = m_flows.value(index);
                   flow && flow->check() == storage_detail::UploadFlow::Check::Running) {
            // Failed before its check answered: it is not waited for.
            --question->unchecked;
            askIfChecked(*question);
        }
    }
    // A cancel the batch asked for shows why it was asked.
    const std::optional<Error> stopped =
        m_stopReasons.contains(index) ? std::optional(m_stopReasons.take(index)) : std::nullopt;
    // Another error that arrives in place of the cancellation is shown as it is.
    const Error shown = stopped && error.code == ErrorCode::Cancelled ? *stopped : error;
    m_errors[index] = shown;
    ++m_failedFilesCount;
    emit uploadedFileChanged(index);
    emit fileFailed(index, shown);
    // A file stopped by the batch does not set off another round of stops.
    if (!stopped && refusesEveryUpload(index, error)) {
        stopRunningUploads(index, error);
    }
    endBatchIfDone();
    emit changed();
}

bool UploadBatch::refusesEveryUpload(int index, const Error& error) const {
    switch (error.code) {
    case ErrorCode::ResourceExhausted:
    case ErrorCode::Unauthenticated:
        return true;
    case ErrorCode::PermissionDenied: {
        // Refused for a file this process cannot read: that file alone.
        const auto& flow = m_flows.value(index);
        if (flow && flow->file().hasBytes()) {
            return true;
        }
        // A readable local file, like bytes held in memory above, means that the storage refused
        // the upload, which is taken to hold for the other files too.
        return QFileInfo(localFilePathFromPath(m_uploadedFiles.at(index).filePath())).isReadable();
    }
    default:
        return false;
    }
}

void UploadBatch::stopRunningUploads(int failed, const Error& error) {
    const QString name = getFileFromFilePath(m_uploadedFiles.at(failed).fields().filePath)
                             .value_or(m_uploadedFiles.at(failed).filePath());
    const Error reason{error.code,
                       QStringLiteral("Stopped after %1 failed: %2").arg(name, error.message)};
    for (int i = 0; i < m_flows.size(); ++i) {
        UploadJob* job = m_flows.at(i) ? m_flows.at(i)->job() : nullptr;
        // A task that has ended (completed, its download URL on its way)
        // reports on its own.
        if (i == failed || job == nullptr || job->task() == nullptr || job->task()->isEnded() ||
            m_errors.at(i) || m_stopReasons.contains(i)) {
            continue;
        }
        // Noted before cancel(), so onFailed() finds the reason even if the cancellation is
        // reported at once.
        m_stopReasons.insert(i, reason);
        job->cancel();
    }
}

void UploadBatch::onHandlerFailed(quint64 generation, int index, const Error& error) {
    if (generation != m_generation || index < 0 || index >= m_errors.size()) {
        return;
    }
    // The failed count is left alone, so a handler's error is shown for the file without moving
    // the batch towards its end.
    m_errors[index] = error;
    emit uploadedFileChanged(index);
    emit fileFailed(index, error);
    emit changed();
}

void UploadBatch::endBatchIfDone() {
    if (m_isUploading &&
        m_uploadedFilesCount + m_failedFilesCount + m_skippedFilesCount >= m_filesToUploadCount) {
        // Reset before the signals, so a slot that calls clear() on batchFinished is not turned
        // away. The flag also keeps a later call from announcing the same end again.
        m_isUploading = false;
        emit isUploadingChanged(false);
        emit batchFinished();
    }
}

bool UploadBatch::clear() {
    if (m_isUploading) {
        return false;
    }
    m_uploadedFiles.clear();
    m_errors.clear();
    m_cannotPlay.clear();
    m_duplicates.clear();
    m_skipped.clear();
    m_questionOf.clear();
    m_flows.clear();
    m_questions.clear();
    m_stopReasons.clear();
    m_uploadedFilesCount = 0;
    m_skippedFilesCount = 0;
    m_failedFilesCount = 0;
    m_unplayableFilesCount = 0;
    m_filesToUploadCount = 0;
    m_nextUploadIndex = 0;
    // Indexes restart at 0, so the generation is what tells reports on old files from those on new
    // ones. m_nextQuestion is not reset here, so an old question id does not match a new question.
    ++m_generation;
    emit changed();
    return true;
}

} // namespace tc
