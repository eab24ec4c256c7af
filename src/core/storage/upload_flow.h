#pragma once

#include "core/schema/structs/selected_file_struct.h"
#include "core/schema/structs/uploaded_file_struct.h"
#include "core/storage/completion_sequencer.h"
#include "core/storage/duplicate_check.h"
#include "core/storage/file_picker.h"
#include "core/storage/object_storage.h"
#include "core/storage/upload_origin.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace tc {

class UploadBatch;
class UploadJob;

namespace storage_detail {

// The road of one picked file of an upload batch: its duplicate check, its
// upload, and its hand-over to the completion handler.
//
// Without a check the upload starts at once and the finished upload is
// handed over in its turn (pick order). With a check, the upload starts
// when the check finds no match or the user answers "Upload anyway", or at
// once beside the check when the storage writesLocally (then a skipped
// file's upload is cancelled, or its stored object deleted). A file that
// matches gives up its turn, so the files after it need not wait for the
// answer, and is handed over straight away once the answer is "Upload
// anyway".
//
// A flow lives as long as its upload, its check or its batch needs it; it
// tells its batch of every step while the batch exists. Without its batch
// (the view closed), a file that matches is skipped: nobody is there to
// ask. UI thread only.
class UploadFlow : public std::enable_shared_from_this<UploadFlow> {
public:
    enum class Check { None, Running, Clear, Matched };
    enum class Answer { None, UploadAnyway, Skip };

    struct Setup {
        int index = 0;
        quint64 generation = 0;
        SelectedFileStruct file;
        UploadOrigin origin;
        std::shared_ptr<CompletionSequencer::Place> turn;
        UploadCompletionHandler handler;
        std::weak_ptr<ObjectStorage> storage;
        UploadClock clock;
        QPointer<UploadBatch> batch;
        DuplicateCheck check;
    };

    static std::shared_ptr<UploadFlow> start(Setup setup);

    // The user's answer for a file that matched; ignored otherwise, and once
    // the file has an answer or has ended.
    void answer(Answer answer);
    // The batch goes: nothing more is reported to it, and a match that
    // waits for its answer is skipped.
    void detach();

    UploadJob* job() const { return m_job; }
    const SelectedFileStruct& file() const { return m_setup.file; }
    Check check() const { return m_check; }
    Answer givenAnswer() const { return m_answer; }
    bool hasEnded() const { return m_ended; }

private:
    explicit UploadFlow(Setup setup) : m_setup(std::move(setup)) {}
    void begin();
    void startUpload();
    void onChecked(DuplicateCheckResult result);
    void onComplete(const UploadedFileStruct& record);
    void onError(const Error& error);
    void proceedIfReady();
    void skip();
    void discardStored();
    bool mayReport() const;

    Setup m_setup;
    Check m_check = Check::None;
    Answer m_answer = Answer::None;
    QPointer<UploadJob> m_job;
    bool m_started = false;
    std::optional<UploadedFileStruct> m_completed;
    bool m_ended = false;
};

} // namespace storage_detail
} // namespace tc
