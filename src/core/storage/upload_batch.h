#pragma once

#include "core/schema/structs/selected_file_struct.h"
#include "core/schema/structs/uploaded_file_struct.h"
#include "core/storage/duplicate_check.h"
#include "core/storage/file_picker.h"
#include "core/storage/object_storage.h"
#include "core/storage/upload_origin.h"
#include "core/values/error.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tc {

class UploadJob;

namespace storage_detail {
class CompletionSequencer;
class UploadFlow;
} // namespace storage_detail

// Whether an uploaded file can be played, found as the player would find it:
// `answer` gets none when it plays, else the reason it does not ("unsupported
// format"). Called on the UI thread once the upload has completed (the record
// has its download URL); answers once, later, and not at all when `context`
// has been destroyed.
using PlayabilityCheck =
    std::function<void(const UploadedFileStruct& record,
                       QObject* context,
                       std::function<void(const std::optional<QString>& reason)> answer)>;

// The upload state of an upload view (the "Upload Tracks" dialog and the
// inline uploader each own one) and its select-and-upload action.
//
// A batch: the user picks files (only "mp3", "wav", "aac"); each picked file
// gets a record in uploadedFiles (filePath, uploadStartedAt) and its upload
// starts at once, all files of the selection running side by side. Records
// are matched to their uploads by index (their place in uploadedFiles), never
// by position in a sorted copy. A new selection may start while a batch is
// running; its files continue the same counters.
//
// A completed upload is checked with the playability check, when one is set:
// it counts in uploadedFilesCount once the check has answered, and a file
// that cannot be played is still kept (its track is made) but also counts in
// unplayableFilesCount, with its reason (cannotPlayAt). Without a check a
// completed upload counts at once.
//
// The batch ends (isUploading false) when every accepted file has either
// been uploaded (and checked) or failed. A failed upload (a missing or
// unreadable file, a full disk, ...) keeps its record with its last progress
// and gets its error (errorAt); it counts in failedFilesCount, not in
// uploadedFilesCount.
//
// A refusal that the other files cannot escape either stops them: a used-up
// storage (resource-exhausted: the hosted "quota-exceeded", a full disk), a
// sign-in that has expired (unauthenticated) or access refused to the
// storage (permission-denied, unless the failed file is one this process
// cannot read: then it fails alone). Every upload of the batch still running
// is cancelled (no object and no partial object of it is left) and fails
// with the reason, "Stopped after <file name> failed: <the refusal>", under
// the refusal's code; an upload that completes before its cancel takes
// effect counts as completed. Uploads that completed before stay.
//
// Duplicates: with a duplicate check set, each file's audio content is
// hashed and looked up among the user's tracks before the file is handed
// over. On a storage that writesLocally the upload runs beside the check
// (it costs only the disk, and as much time as the hash); elsewhere it
// starts once the check has answered. A file with no match goes on as
// usual, with its content hash in its origin (the track keeps it). A file
// that matches (duplicateAt) waits for the user: once every file of its
// selection has been checked, the matches of the selection are asked
// about once (duplicatesFound, one question for all of them), and
// answerDuplicates either uploads them anyway or skips them: a skipped
// file's upload is cancelled, or what it stored deleted, and it counts in
// skippedFilesCount. A batch destroyed before the answer skips them. A
// check that fails (an unreadable file, the store offline) finds no match.
//
// Each completed upload is handed to the completion handler (on the main
// screen: create its track document), one at a time, in the order in which
// the files were picked (selections in the order they were made): a file
// that finishes early waits for the files picked before it to complete or
// fail. The handler gets the UploadOrigin captured when its selection was
// made (the playlist then selected, the user who started it, the
// selection's time and the file's position in it). A handler's failure is
// kept as the record's error. Uploads and handlers go on when the batch is
// destroyed (a view closed while uploads run), but nothing is then written
// into the batch.
//
// All on the UI thread. The batch and its uploads hold the storage weakly:
// destroying the storage (the app shutting down) cancels the running
// uploads, which then fail with cancelled, as do uploads started later. The
// picker must outlive the batch.
class UploadBatch : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isUploading READ isUploading NOTIFY isUploadingChanged)
    Q_PROPERTY(int filesToUploadCount READ filesToUploadCount NOTIFY changed)
    Q_PROPERTY(int uploadedFilesCount READ uploadedFilesCount NOTIFY changed)
    Q_PROPERTY(int failedFilesCount READ failedFilesCount NOTIFY changed)
    Q_PROPERTY(int unplayableFilesCount READ unplayableFilesCount NOTIFY changed)
    Q_PROPERTY(int skippedFilesCount READ skippedFilesCount NOTIFY changed)
    Q_PROPERTY(int nextUploadIndex READ nextUploadIndex NOTIFY changed)
    Q_PROPERTY(int batchFileIndex READ batchFileIndex NOTIFY changed)

public:
    UploadBatch(std::weak_ptr<ObjectStorage> storage,
                FilePicker& picker,
                UploadCompletionHandler completionHandler,
                QObject* parent = nullptr);
    ~UploadBatch() override;

    // "mp3", "wav", "aac": the extensions the picker offers.
    static QStringList allowedExtensions();

    // One record per file whose upload was started since the list was last
    // cleared, in start order.
    const QList<UploadedFileStruct>& uploadedFiles() const { return m_uploadedFiles; }
    // The latest selection; none before the first and after a cancelled one.
    const std::optional<QList<SelectedFileStruct>>& selectedFiles() const {
        return m_selectedFiles;
    }
    bool isUploading() const { return m_isUploading; }
    // Files accepted for upload since the list was last cleared.
    int filesToUploadCount() const { return m_filesToUploadCount; }
    // Uploads completed (and checked) since the list was last cleared.
    int uploadedFilesCount() const { return m_uploadedFilesCount; }
    // Uploads failed since the list was last cleared.
    int failedFilesCount() const { return m_failedFilesCount; }
    // Uploaded files that cannot be played, since the list was last cleared
    // (counted in uploadedFilesCount too).
    int unplayableFilesCount() const { return m_unplayableFilesCount; }
    // Files that matched and were skipped, since the list was last cleared.
    int skippedFilesCount() const { return m_skippedFilesCount; }
    // The index in uploadedFiles of the next record to add.
    int nextUploadIndex() const { return m_nextUploadIndex; }
    // The position in selectedFiles of the file being started.
    int batchFileIndex() const { return m_batchFileIndex; }
    // The failure of the upload at `index`, or of its completion handler;
    // none when it has none (or the index is out of range).
    std::optional<Error> errorAt(int index) const;
    // Why the file uploaded at `index` cannot be played; none when it can,
    // has not been checked yet, or the index is out of range.
    std::optional<QString> cannotPlayAt(int index) const;
    // The track that already holds the audio of the file at `index`; none
    // when it matched nothing (or has not been checked yet).
    std::optional<DuplicateMatch> duplicateAt(int index) const;
    // Whether the file at `index` was skipped as a duplicate.
    bool isSkippedAt(int index) const;
    // The open question the file at `index` waits on (see
    // answerDuplicates); none when it waits on none.
    std::optional<int> duplicateQuestionAt(int index) const;
    // The questions asked and not answered yet, oldest first, and the files
    // each is about (indexes into uploadedFiles).
    QList<int> openDuplicateQuestions() const;
    QList<int> duplicateQuestionFiles(int question) const;
    // The answer to a question: every file it is about is uploaded anyway,
    // or skipped. Unknown (or answered) questions are ignored.
    void answerDuplicates(int question, bool uploadAnyway);

    // Applies `change` to the record at `index` and stores the result in
    // place; false (and nothing changes) for an index out of range.
    bool updateUploadedFilesAtIndex(
        int index, const std::function<UploadedFileStruct(const UploadedFileStruct&)>& change);

    // The select-and-upload action. `origin` (the signed-in user and the
    // selected playlist, read by the caller now) goes with every file of this
    // selection. Opens the picker; an empty or cancelled selection starts
    // nothing and emits nothingSelected().
    void selectAndUpload(const UploadOrigin& origin);

    // Starts the uploads of files already selected (the part of
    // selectAndUpload after the picker); nothing for an empty list.
    void uploadSelectedFiles(const QList<SelectedFileStruct>& files, const UploadOrigin& origin);

    // Empties uploadedFiles and resets uploadedFilesCount, failedFilesCount,
    // filesToUploadCount and nextUploadIndex to 0. Refused (false, nothing
    // changes) while isUploading: the views enable their clear buttons only
    // when idle.
    bool clear();

    // The clock for upload start and finish times, selection times and
    // storage paths; the current time when empty (tests pin it).
    void setClock(UploadClock clock) { m_clock = std::move(clock); }
    // The check of every upload that completes from now on; none checks
    // nothing.
    void setPlayabilityCheck(PlayabilityCheck check) { m_check = std::move(check); }
    // The duplicate check of every file picked from now on; none checks
    // nothing.
    void setDuplicateCheck(DuplicateCheck check) { m_duplicateCheck = std::move(check); }

signals:
    // Any state change; views redraw.
    void changed();
    void isUploadingChanged(bool isUploading);
    // The record at `index` changed (progress, completion, failure).
    void uploadedFileChanged(int index);
    // The upload at `index`, or its completion handler, failed.
    void fileFailed(int index, const tc::Error& error);
    // The picker was cancelled or gave no file.
    void nothingSelected();
    // Every accepted file has completed, failed or been skipped.
    void batchFinished();
    // Files of one selection already hold the audio of tracks of the user's:
    // the question to answer with answerDuplicates.
    void duplicatesFound(int question);

private:
    friend class storage_detail::UploadFlow;

    // One selection's files, checked for duplicates, and the question about
    // those that matched, asked once all of them have been checked.
    struct Question {
        int id = 0;
        int unchecked = 0;
        QList<int> files;
        bool asked = false;
    };

    void onProgress(quint64 generation, int index, double progress);
    void onComplete(quint64 generation, int index, const UploadedFileStruct& record);
    void onFailed(quint64 generation, int index, const Error& error);
    void onHandlerFailed(quint64 generation, int index, const Error& error);
    void onChecked(quint64 generation, int index, const std::optional<QString>& reason);
    void
    onDuplicateChecked(quint64 generation, int index, const std::optional<DuplicateMatch>& match);
    void onSkipped(quint64 generation, int index);
    Question* questionOf(int index);
    void askIfChecked(Question& question);
    // Whether the failure of the upload at `index` refuses every upload of
    // the batch (see the class comment).
    bool refusesEveryUpload(int index, const Error& error) const;
    // Cancels every running upload but the one at `failed`, each to fail
    // with the reason.
    void stopRunningUploads(int failed, const Error& error);
    void endBatchIfDone();
    Timestamp now() const;

    std::weak_ptr<ObjectStorage> m_storage;
    FilePicker* m_picker;
    UploadCompletionHandler m_completionHandler;
    std::shared_ptr<storage_detail::CompletionSequencer> m_sequencer;
    UploadClock m_clock;
    PlayabilityCheck m_check;
    DuplicateCheck m_duplicateCheck;

    QList<UploadedFileStruct> m_uploadedFiles;
    QList<std::optional<Error>> m_errors;                       // parallel to m_uploadedFiles
    QList<std::optional<QString>> m_cannotPlay;                 // parallel
    QList<std::optional<DuplicateMatch>> m_duplicates;          // parallel
    QList<bool> m_skipped;                                      // parallel
    QList<int> m_questionOf;                                    // parallel; -1 for none
    QList<std::shared_ptr<storage_detail::UploadFlow>> m_flows; // parallel
    QList<Question> m_questions;                                // not yet answered, oldest first
    int m_nextQuestion = 1;
    // Why the batch cancelled an upload, by index, until it reports.
    QHash<int, Error> m_stopReasons;
    std::optional<QList<SelectedFileStruct>> m_selectedFiles;
    bool m_isUploading = false;
    int m_filesToUploadCount = 0;
    int m_uploadedFilesCount = 0;
    int m_failedFilesCount = 0;
    int m_unplayableFilesCount = 0;
    int m_skippedFilesCount = 0;
    int m_nextUploadIndex = 0;
    int m_batchFileIndex = 0;
    // Bumped by clear(), so that a late report of an upload from before the
    // clear never lands on a new record with the same index.
    quint64 m_generation = 0;
};

} // namespace tc
