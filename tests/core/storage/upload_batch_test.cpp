// The upload batch: records matched to uploads by index, counters, failures
// (and the refusals that stop the other uploads), the playability check of
// finished uploads, completion handlers in pick order with the origin of
// their selection.

#include "core/storage/upload_batch.h"
#include "fake_object_storage.h"
#include "qt_printers.h"
#include "support/storage/scripted_file_picker.h"
#include "support/store/store_harness.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tc {
namespace {

using testing::FakeObjectStorage;
using testing::ScriptedFilePicker;
using testing::waitFor;

// Runs an UploadBatch against a fake storage in which an upload moves when the test calls
// progress, succeed or fail on its task, so finishing orders can be chosen exactly.
// pickAndUpload() scripts the picker, starts a selection and waits for its puts; waitForCalls()
// then waits for the completion handler, whose runs are kept in m_calls. Task numbers count the
// puts of the whole test, while record(i) follows the batch's list, so the two agree until the
// list is cleared. The clock reads m_now, which makes storage names and timestamps predictable.
UploadOrigin origin(const QString& uid, const QString& playlist) {
    return UploadOrigin{UploadOwner{DocumentReference(QStringLiteral("users/") + uid)}, playlist};
}

// Counts the emissions of one signal.
struct SignalCount {
    int n = 0;
    template <typename Signal> SignalCount(UploadBatch* batch, Signal signal) {
        // The lambda holds this object's address, so the counter must not be copied or moved and
        // has to live as long as the signal can be emitted. The batch as context ends the
        // connection when it is destroyed.
        QObject::connect(batch, signal, batch, [this] { ++n; });
    }
    int count() const { return n; }
};

// One run of the completion handler.
struct HandlerCall {
    UploadedFileStruct record;
    UploadOrigin origin;
    // Kept so that a test which holds handlers can report their result later.
    std::function<void(Status)> done;
};

class UploadBatchTest : public ::testing::Test {
protected:
    UploadBatchTest() {
        m_batch = std::make_unique<UploadBatch>(m_storageOwner,
                                                m_picker,
                                                [this](const UploadedFileStruct& r,
                                                       const UploadOrigin& o,
                                                       std::function<void(Status)> done) {
                                                    // The run is recorded before done is called, because
                                                    // done can start the next handler within the same
                                                    // call. The other way round, m_calls would list the
                                                    // runs in the wrong order.
                                                    m_calls.push_back({r, o, done});
                                                    if (!m_holdHandlers) {
                                                        done(Done{});
                                                    }
                                                });
        // The clock reads m_now at each call, so a test moves time for the next selection by
        // changing the member.
        m_batch->setClock([this] { return Timestamp::fromMicroseconds(m_now); });
    }

    // Picks `paths` and waits until their uploads have started and reported
    // their first progress.
    void pickAndUpload(const QStringList& paths, const UploadOrigin& o) {
        const size_t before = m_storage.puts.size();
        m_picker.answerPaths(paths);
        m_batch->selectAndUpload(o);
        // The target is relative to the puts made earlier, so the helper also works for a second
        // selection. It expects one put per path; a file that is never put would make the wait
        // fail.
        ASSERT_TRUE(
            waitFor([&] { return m_storage.puts.size() == before + size_t(paths.size()); }));
        QCoreApplication::processEvents();
    }

    // Waits until the handler has been called n times in all.
    void waitForCalls(size_t n) {
        // n counts from the start of the test, not from the last wait. Surplus calls also satisfy
        // it, so tests compare the paths or the size of m_calls afterwards.
        ASSERT_TRUE(waitFor([&] { return m_calls.size() >= n; }));
    }

    QStringList calledPaths() const {
        QStringList paths;
        for (const auto& call : m_calls) {
            paths << call.record.filePath();
        }
        return paths;
    }

    // Looks the record up afresh, so repeated calls show the current state. The reference points
    // into the batch's list and should not be kept while the list changes.
    const UploadedFileStruct& record(int i) const { return m_batch->uploadedFiles().at(i); }

    std::shared_ptr<FakeObjectStorage> m_storageOwner = std::make_shared<FakeObjectStorage>();
    FakeObjectStorage& m_storage = *m_storageOwner;
    ScriptedFilePicker m_picker;
    std::unique_ptr<UploadBatch> m_batch;
    std::vector<HandlerCall> m_calls;
    // When set, the handler leaves done uncalled, which keeps the following handlers waiting.
    bool m_holdHandlers = false;
    // In microseconds. The value also begins the storage name: the file at index 2 becomes
    // "1721901600000000_2.wav".
    qint64 m_now = 1721901600000000;
};

TEST_F(UploadBatchTest, ProgressAndCompletionAreMatchedByIndexWhateverTheOrder) {
    // Connected before the pick so that no emission can be missed.
    SignalCount finished(m_batch.get(), &UploadBatch::batchFinished);
    pickAndUpload({QStringLiteral("/m/a.wav"),
                   QStringLiteral("/m/b.mp3"),
                   QStringLiteral("/m/Intro.Take2.wav")},
                  origin(QStringLiteral("U1"), QStringLiteral("P1")));

    EXPECT_EQ(m_picker.requests().at(0), UploadBatch::allowedExtensions());
    ASSERT_TRUE(m_batch->selectedFiles().has_value());
    EXPECT_EQ(m_batch->selectedFiles()->size(), 3);
    EXPECT_TRUE(m_batch->isUploading());
    EXPECT_EQ(m_batch->filesToUploadCount(), 3);
    EXPECT_EQ(m_batch->nextUploadIndex(), 3);
    EXPECT_EQ(m_batch->batchFileIndex(), 3);
    ASSERT_EQ(m_batch->uploadedFiles().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(record(i).uploadStartedAt(), Timestamp::fromMicroseconds(m_now));
        // A progress of 0.0 alone does not tell whether a report has arrived, hence the separate
        // look at hasUploadProgress().
        EXPECT_EQ(record(i).uploadProgress(), 0.0);
        EXPECT_TRUE(record(i).hasUploadProgress()) << "progress 0.0 is reported first";
    }
    EXPECT_EQ(record(2).filePath(), QStringLiteral("/m/Intro.Take2.wav"));
    // The name is made of the clock's value, the upload index and the text after the last dot, so
    // "Intro.Take2.wav" keeps just ".wav".
    EXPECT_EQ(m_storage.puts[2].path, QStringLiteral("users/U1/uploads/1721901600000000_2.wav"));
    EXPECT_EQ(m_storage.puts[0].metadata.contentType, QStringLiteral("audio/x-wav"));
    EXPECT_EQ(m_storage.puts[1].metadata.contentType, QStringLiteral("audio/mpeg"));
    EXPECT_EQ(m_storage.puts[1].localFile, QStringLiteral("/m/b.mp3"));

    m_storage.task(2).progress(50, 100);
    m_storage.task(0).progress(10, 40);
    m_storage.task(1).progress(0, 0); // no total yet: no progress
    // The last file finishes first, while the reports for the others go on. Matching by arrival
    // order instead of by index would put its result in the wrong record.
    m_storage.task(2).succeed(100);
    m_storage.task(0).progress(30, 40);
    m_storage.task(1).progress(5, 10);
    ASSERT_TRUE(waitFor([&] { return record(2).isUploadFinished(); }));

    // The latest report wins: 10 of 40 is followed by 30 of 40, which gives 0.75.
    EXPECT_DOUBLE_EQ(record(0).uploadProgress(), 0.75);
    EXPECT_DOUBLE_EQ(record(1).uploadProgress(), 0.5);
    EXPECT_FALSE(record(0).isUploadFinished());
    EXPECT_TRUE(record(2).isUploadFinished());
    EXPECT_EQ(record(2).storagePath(), QStringLiteral("users/U1/uploads/1721901600000000_2.wav"));
    EXPECT_EQ(record(2).sizeInBytes(), 100);
    EXPECT_EQ(record(2).storageDownloadUrl(),
              QStringLiteral("https://objects.test/users/U1/uploads/1721901600000000_2.wav"));
    EXPECT_EQ(record(2).uploadFinishedAt(), Timestamp::fromMicroseconds(m_now));
    EXPECT_EQ(record(2).filePath(), QStringLiteral("/m/Intro.Take2.wav"));
    EXPECT_EQ(m_batch->uploadedFilesCount(), 1);
    EXPECT_TRUE(m_batch->isUploading());

    // a.wav was picked first, so its handler can run at once. The finished third file still has to
    // wait for b.mp3.
    m_storage.task(0).succeed(40);
    waitForCalls(1);
    EXPECT_TRUE(m_batch->isUploading());
    m_storage.task(1).succeed(10);
    // The end of b.mp3 releases two handlers, its own and that of the third file, which takes the
    // total from 1 to 3.
    waitForCalls(3);
    EXPECT_FALSE(m_batch->isUploading());
    EXPECT_EQ(m_batch->uploadedFilesCount(), 3);
    EXPECT_EQ(finished.count(), 1);
    // Handlers in pick order, each with its own completion record.
    EXPECT_EQ(calledPaths(),
              (QStringList{QStringLiteral("/m/a.wav"),
                           QStringLiteral("/m/b.mp3"),
                           QStringLiteral("/m/Intro.Take2.wav")}));
    EXPECT_EQ(m_calls[2].record.uploadProgress(), 1.0);
    EXPECT_EQ(m_calls[0].record.sizeInBytes(), 40);
}

TEST_F(UploadBatchTest, AnEmptyFileKeepsItsLastProgressWhileItsCompletionRecordSaysDone) {
    pickAndUpload({QStringLiteral("/m/silence.wav")},
                  origin(QStringLiteral("U1"), QStringLiteral("P1")));
    // A size of 0 gives no usable total, so no progress is derived from it. The list's record
    // stays at 0.0, while the record handed to the handler is set to 1.0.
    m_storage.task(0).succeed(0);
    waitForCalls(1);
    EXPECT_EQ(record(0).uploadProgress(), 0.0);
    EXPECT_TRUE(record(0).isUploadFinished());
    EXPECT_EQ(m_calls[0].record.uploadProgress(), 1.0);
    EXPECT_FALSE(m_batch->isUploading());
}

TEST_F(UploadBatchTest, AFailedUploadEndsTheBatchAndShowsItsError) {
    SignalCount failed(m_batch.get(), &UploadBatch::fileFailed);
    SignalCount uploading(m_batch.get(), &UploadBatch::isUploadingChanged);
    pickAndUpload({QStringLiteral("/m/a.wav"),
                   QStringLiteral("/m/gone.wav"),
                   QStringLiteral("/m/c.wav"),
                   QStringLiteral("/m/d.wav")},
                  origin(QStringLiteral("U1"), QStringLiteral("P1")));
    // Has to be set before the upload succeeds. The bytes of d.wav arrive, but the missing
    // download URL turns its upload into a failure.
    m_storage.urlFailures.insert(m_storage.puts[3].path);
    const Error vanished{ErrorCode::NotFound, QStringLiteral("Could not read \"/m/gone.wav\".")};

    m_storage.task(0).succeed(10);
    m_storage.task(1).progress(3, 10);
    // The failure reports 3 of 10 bytes, and the record keeps that 0.3 instead of going back to 0
    // or on to 1.
    m_storage.task(1).fail(vanished, 3, 10);
    m_storage.task(3).succeed(10); // its download URL cannot be had
    ASSERT_TRUE(waitFor([&] { return m_batch->failedFilesCount() == 2; }));
    EXPECT_TRUE(m_batch->isUploading()) << "c.wav is still running";
    m_storage.task(2).succeed(10);
    ASSERT_TRUE(waitFor([&] { return !m_batch->isUploading(); }));

    // a.wav and c.wav count as uploaded, gone.wav and d.wav as failed. The batch is over when the
    // two counts together reach the four files.
    EXPECT_EQ(m_batch->uploadedFilesCount(), 2);
    EXPECT_EQ(m_batch->failedFilesCount(), 2);
    EXPECT_EQ(m_batch->errorAt(1), vanished);
    ASSERT_TRUE(m_batch->errorAt(3).has_value());
    EXPECT_EQ(m_batch->errorAt(3)->code, ErrorCode::NotFound);
    EXPECT_FALSE(m_batch->errorAt(0).has_value());
    EXPECT_DOUBLE_EQ(record(1).uploadProgress(), 0.3);
    EXPECT_FALSE(record(1).isUploadFinished());
    // Failed files get no handler call, whether the upload itself or its download URL failed.
    EXPECT_EQ(calledPaths(), (QStringList{QStringLiteral("/m/a.wav"), QStringLiteral("/m/c.wav")}));
    EXPECT_EQ(failed.count(), 2);
    EXPECT_EQ(uploading.count(), 2); // started, ended

    // Idle again: the list can be cleared and the next upload gets index 0.
    EXPECT_TRUE(m_batch->clear());
    EXPECT_TRUE(m_batch->uploadedFiles().isEmpty());
    EXPECT_EQ(m_batch->filesToUploadCount(), 0);
    EXPECT_EQ(m_batch->failedFilesCount(), 0);
    EXPECT_FALSE(m_batch->errorAt(1).has_value());
    pickAndUpload({QStringLiteral("/m/e.wav")}, origin(QStringLiteral("U1"), QStringLiteral("P1")));
    EXPECT_EQ(m_batch->uploadedFiles().size(), 1);
    EXPECT_EQ(m_batch->nextUploadIndex(), 1);
    // Clearing resets the batch's indices but not the storage's list of puts, so record 0 now
    // belongs to task 4.
    m_storage.task(4).succeed(1);
    // Two calls came from the first selection, so the new file's handler is the third.
    waitForCalls(3);
    EXPECT_TRUE(record(0).isUploadFinished());
}

// One way the second of four uploads can be refused. The code alone does not settle the outcome:
// PermissionDenied appears once with a readable file and once without, with opposite expectations.
struct RefusalCase {
    const char* name;
    ErrorCode code;
    bool readable; // the refused file can be read here
    bool stopsTheOthers;
};

class UploadBatchRefusalTest : public UploadBatchTest,
                               public ::testing::WithParamInterface<RefusalCase> {};

// A refusal every file would meet (quota, expired sign-in, access to the
// storage) stops the running uploads with its reason; one file's own
// trouble does not.
TEST_P(UploadBatchRefusalTest, StopsTheRunningUploadsOnlyWhenEveryFileWouldBeRefused) {
    const RefusalCase& c = GetParam();
    QTemporaryDir dir;
    QStringList paths;
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
        paths << dir.filePath(QString::fromLatin1(name));
        QFile file(paths.last());
        // The files really exist because whether the refused one can be read decides whether the
        // others are stopped.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("RIFF") == 4);
    }
    if (!c.readable) {
        // The directory "gone" is never created, so this file cannot be opened, while the other
        // three stay readable.
        paths[1] = dir.filePath(QStringLiteral("gone/b.wav"));
    }
    pickAndUpload(paths, origin(QStringLiteral("U1"), QStringLiteral("P1")));
    // The first upload completes before the refusal, which shows that stopping leaves finished
    // uploads alone.
    m_storage.task(0).succeed(10);
    waitForCalls(1);
    const Error refusal{c.code, QStringLiteral("Refused (code).")};
    m_storage.task(1).fail(refusal, 3, 10);
    ASSERT_TRUE(waitFor([&] { return m_batch->failedFilesCount() == 1; }));
    EXPECT_EQ(m_batch->errorAt(1), refusal);
    EXPECT_FALSE(m_storage.task(0).cancelled) << "it had completed";

    if (!c.stopsTheOthers) {
        EXPECT_FALSE(m_storage.task(2).cancelled);
        EXPECT_FALSE(m_storage.task(3).cancelled);
        // These two can still succeed, so the batch ends with 3 uploaded and 1 failed.
        m_storage.task(2).succeed(10);
        m_storage.task(3).succeed(10);
        ASSERT_TRUE(waitFor([&] { return !m_batch->isUploading(); }));
        EXPECT_EQ(m_batch->uploadedFilesCount(), 3);
        EXPECT_EQ(m_batch->failedFilesCount(), 1);
        return;
    }
    // The flag says that cancelling was asked for, not that the upload has ended; the fake task
    // still needs its succeed or fail.
    EXPECT_TRUE(m_storage.task(2).cancelled);
    EXPECT_TRUE(m_storage.task(3).cancelled);
    EXPECT_TRUE(m_batch->isUploading()) << "until the cancelled uploads have reported";
    // c.wav's cancel takes effect; d.wav had just completed.
    m_storage.task(2).fail(Error{ErrorCode::Cancelled, QStringLiteral("cancelled")}, 5, 10);
    m_storage.task(3).succeed(10);
    ASSERT_TRUE(waitFor([&] { return !m_batch->isUploading(); }));
    // The cancelled upload does not show a plain "cancelled": it takes over the code of the
    // refusal and names the file that caused it, without its directory.
    EXPECT_EQ(m_batch->errorAt(2),
              (Error{c.code, QStringLiteral("Stopped after b.wav failed: Refused (code).")}));
    EXPECT_FALSE(m_batch->errorAt(3).has_value());
    EXPECT_TRUE(record(3).isUploadFinished());
    // a.wav and d.wav count as uploaded, b.wav and c.wav as failed. An upload that completes
    // despite the cancel request keeps its success.
    EXPECT_EQ(m_batch->uploadedFilesCount(), 2);
    EXPECT_EQ(m_batch->failedFilesCount(), 2);
    waitForCalls(2);
    EXPECT_EQ(calledPaths(), (QStringList{paths[0], paths[3]}));
}

// Quota and sign-in errors stop the others, and so does denied access when the file itself can be
// read. An unreadable or missing file and an unavailable service end just their own upload.
INSTANTIATE_TEST_SUITE_P(
    Refusals,
    UploadBatchRefusalTest,
    ::testing::Values(RefusalCase{"QuotaExceeded", ErrorCode::ResourceExhausted, true, true},
                      RefusalCase{"SignInExpired", ErrorCode::Unauthenticated, true, true},
                      RefusalCase{"StorageRefusesTheUser", ErrorCode::PermissionDenied, true, true},
                      RefusalCase{
                          "AFileThatCannotBeRead", ErrorCode::PermissionDenied, false, false},
                      RefusalCase{"AMissingFile", ErrorCode::NotFound, false, false},
                      RefusalCase{"ServiceUnavailable", ErrorCode::Unavailable, true, false}),
    [](const auto& param) { return std::string(param.param.name); });

// How the uploads of two selections end: by task index, "+" succeeds, "-"
// fails.
struct PickOrderCase {
    const char* name;
    // Tasks 0 to 2 are a.wav to c.wav of the first selection, 3 and 4 are d.wav and e.wav of the
    // second.
    std::vector<std::pair<size_t, bool>> endings;
    QStringList handled; // the files handed to the handler, in order

    // gtest finds this function by argument-dependent lookup and shows the case's name in its
    // messages instead of the raw bytes of the struct.
    friend void PrintTo(const PickOrderCase& c, std::ostream* os) { *os << c.name; }
};

class UploadBatchPickOrderTest : public UploadBatchTest,
                                 public ::testing::WithParamInterface<PickOrderCase> {};

// A file that finishes early waits for those picked before it; a failed
// file holds nobody up. Each handler gets its selection's time and its
// position in that selection.
TEST_P(UploadBatchPickOrderTest, HandlersFollowThePickOrderWhateverTheFinishingOrder) {
    const PickOrderCase& c = GetParam();
    // Saved before the clock is moved, since both selection times are needed for the checks at the
    // end.
    const qint64 firstPick = m_now;
    pickAndUpload(
        {QStringLiteral("/m/a.wav"), QStringLiteral("/m/b.wav"), QStringLiteral("/m/c.wav")},
        origin(QStringLiteral("U1"), QStringLiteral("P1")));
    // Five seconds in microseconds, so the two selections can be told apart by selectedAt.
    m_now += 5'000'000;
    pickAndUpload({QStringLiteral("/m/d.wav"), QStringLiteral("/m/e.wav")},
                  origin(QStringLiteral("U1"), QStringLiteral("P1")));
    for (const auto& [task, succeeds] : c.endings) {
        if (succeeds) {
            m_storage.task(task).succeed(10);
        } else {
            m_storage.task(task).fail(Error{ErrorCode::NotFound, QStringLiteral("gone")});
        }
        // Delivers one ending before the next is made, so the batch sees them in the order of the
        // table rather than as one bundle.
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitFor([&] { return !m_batch->isUploading(); }));
    waitForCalls(size_t(c.handled.size()));
    // Lets a surplus handler call arrive, which the exact comparison below would then reveal.
    QCoreApplication::processEvents();
    EXPECT_EQ(calledPaths(), c.handled);
    for (const HandlerCall& call : m_calls) {
        const QString name = QFileInfo(call.record.filePath()).completeBaseName();
        // File names are single letters, so comparing with "d" tells the first selection from the
        // second.
        const bool first = name < QStringLiteral("d");
        EXPECT_EQ(call.origin.selectedAt,
                  Timestamp::fromMicroseconds(first ? firstPick : firstPick + 5'000'000))
            << name.toStdString();
        // The position starts again at 0 in each selection: c.wav is expected at 2, and e.wav at 1
        // although its index in the whole batch is 4.
        EXPECT_EQ(call.origin.position,
                  first ? name.at(0).unicode() - 'a' : name.at(0).unicode() - 'd')
            << name.toStdString();
    }
}

// In the first two cases a.wav ends last, so the other files wait for it. In the third it fails
// last, and the waiting files then go out as b, c, d, e.
INSTANTIATE_TEST_SUITE_P(
    FinishingOrders,
    UploadBatchPickOrderTest,
    ::testing::Values(PickOrderCase{"Reversed",
                                    {{4, true}, {3, true}, {2, true}, {1, true}, {0, true}},
                                    {QStringLiteral("/m/a.wav"),
                                     QStringLiteral("/m/b.wav"),
                                     QStringLiteral("/m/c.wav"),
                                     QStringLiteral("/m/d.wav"),
                                     QStringLiteral("/m/e.wav")}},
                      PickOrderCase{"TheSecondSelectionFirst",
                                    {{3, true}, {4, true}, {1, true}, {2, true}, {0, true}},
                                    {QStringLiteral("/m/a.wav"),
                                     QStringLiteral("/m/b.wav"),
                                     QStringLiteral("/m/c.wav"),
                                     QStringLiteral("/m/d.wav"),
                                     QStringLiteral("/m/e.wav")}},
                      PickOrderCase{"AFailedFirstFileHoldsNobodyUp",
                                    {{2, true}, {1, true}, {4, true}, {3, true}, {0, false}},
                                    {QStringLiteral("/m/b.wav"),
                                     QStringLiteral("/m/c.wav"),
                                     QStringLiteral("/m/d.wav"),
                                     QStringLiteral("/m/e.wav")}}),
    [](const auto& param) { return std::string(param.param.name); });

// A finished upload counts once the check has answered; one that cannot be
// played counts as uploaded and as unplayable, and still gets its handler.
TEST_F(UploadBatchTest, FinishedUploadsCountOnceCheckedAndUnplayableOnesAreKept) {
    struct Pending {
        QString path;
        // An empty optional means the file can be played; otherwise the text is the reason it
        // cannot.
        std::function<void(const std::optional<QString>&)> answer;
    };
    std::vector<Pending> checks;
    m_batch->setPlayabilityCheck([&](const UploadedFileStruct& r, QObject*, auto answer) {
        // The answers are stored instead of given, so the test can look at the state between the
        // end of an upload and the end of its check.
        checks.push_back({r.filePath(), std::move(answer)});
    });
    SignalCount finished(m_batch.get(), &UploadBatch::batchFinished);
    pickAndUpload({QStringLiteral("/m/good.wav"),
                   QStringLiteral("/m/empty.wav"),
                   QStringLiteral("/m/broken.mp3")},
                  origin(QStringLiteral("U1"), QStringLiteral("P1")));
    for (size_t i = 0; i < 3; ++i) {
        m_storage.task(i).succeed(10);
    }
    ASSERT_TRUE(waitFor([&] { return checks.size() == 3; }));
    EXPECT_EQ(checks[1].path, QStringLiteral("/m/empty.wav"));
    EXPECT_TRUE(record(1).isUploadFinished());
    // The record already says finished here, so isUploadFinished() and uploadedFilesCount() differ
    // until the check answers.
    EXPECT_EQ(m_batch->uploadedFilesCount(), 0) << "none is checked yet";
    EXPECT_TRUE(m_batch->isUploading());

    // The second file is answered before the first, so answers have to find their own record. The
    // counts are read without a wait because they change within the answer call.
    checks[1].answer(QStringLiteral("unsupported format"));
    checks[0].answer(std::nullopt);
    EXPECT_EQ(m_batch->uploadedFilesCount(), 2);
    EXPECT_EQ(m_batch->unplayableFilesCount(), 1);
    EXPECT_TRUE(m_batch->isUploading());
    EXPECT_EQ(finished.count(), 0);
    // The last answer ends the batch, and batchFinished is emitted at this point, not when the
    // last upload ended.
    checks[2].answer(QStringLiteral("unsupported format"));
    EXPECT_FALSE(m_batch->isUploading());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(m_batch->uploadedFilesCount(), 3);
    EXPECT_EQ(m_batch->unplayableFilesCount(), 2);
    EXPECT_EQ(m_batch->failedFilesCount(), 0);
    EXPECT_EQ(m_batch->cannotPlayAt(1), QStringLiteral("unsupported format"));
    EXPECT_FALSE(m_batch->cannotPlayAt(0).has_value());
    // Being unplayable is kept apart from errors: cannotPlayAt() holds the reason, while errorAt()
    // and the failed count stay empty.
    EXPECT_FALSE(m_batch->errorAt(1).has_value());
    waitForCalls(3);
    EXPECT_EQ(calledPaths(),
              (QStringList{QStringLiteral("/m/good.wav"),
                           QStringLiteral("/m/empty.wav"),
                           QStringLiteral("/m/broken.mp3")}));
}

TEST_F(UploadBatchTest, ClearingIsRefusedWhileUploading) {
    pickAndUpload({QStringLiteral("/m/a.wav")}, origin(QStringLiteral("U1"), QStringLiteral("P1")));
    // The upload is never ended, so the batch is still busy. A refused clear must leave the list
    // as it was, because running uploads find their records by index.
    EXPECT_FALSE(m_batch->clear());
    EXPECT_EQ(m_batch->uploadedFiles().size(), 1);
    EXPECT_EQ(m_batch->filesToUploadCount(), 1);
}

TEST_F(UploadBatchTest, ASecondSelectionContinuesTheCountersAndKeepsItsOwnOrigin) {
    pickAndUpload({QStringLiteral("/m/a.wav"), QStringLiteral("/m/b.wav")},
                  origin(QStringLiteral("U1"), QStringLiteral("P1")));
    // The user picks another playlist and uploads more while the first run.
    pickAndUpload({QStringLiteral("/m/c.wav")}, origin(QStringLiteral("U1"), QStringLiteral("P2")));
    EXPECT_EQ(m_batch->filesToUploadCount(), 3);
    EXPECT_EQ(m_batch->nextUploadIndex(), 3);
    // batchFileIndex() starts again with each selection and is 1 after this one, while
    // nextUploadIndex() has run on to 3.
    EXPECT_EQ(m_batch->batchFileIndex(), 1);
    EXPECT_EQ(record(2).filePath(), QStringLiteral("/m/c.wav"));

    // c.wav finishes first but belongs to the later selection, so its handler comes third and must
    // still carry "P2".
    m_storage.task(2).succeed(1);
    m_storage.task(0).succeed(1);
    m_storage.task(1).succeed(1);
    waitForCalls(3);
    EXPECT_EQ(m_calls[0].origin.playlistDocId, QStringLiteral("P1"));
    EXPECT_EQ(m_calls[1].origin.playlistDocId, QStringLiteral("P1"));
    EXPECT_EQ(m_calls[2].origin.playlistDocId, QStringLiteral("P2"));
    EXPECT_EQ(m_calls[1].origin.owner.userRef.path(), QStringLiteral("users/U1"));
    EXPECT_FALSE(m_batch->isUploading());
}

TEST_F(UploadBatchTest, HandlersRunOneAtATimeAndTheirFailuresAreShown) {
    m_holdHandlers = true;
    SignalCount failed(m_batch.get(), &UploadBatch::fileFailed);
    pickAndUpload({QStringLiteral("/m/a.wav"), QStringLiteral("/m/b.wav")},
                  origin(QStringLiteral("U1"), QStringLiteral("P1")));
    // b.wav finishes first, yet a.wav was picked before it, so the one handler that runs is
    // a.wav's.
    m_storage.task(1).succeed(1);
    m_storage.task(0).succeed(1);
    waitForCalls(1);
    ASSERT_TRUE(waitFor([&] { return m_batch->uploadedFilesCount() == 2; }));
    EXPECT_EQ(m_calls.size(), 1u) << "the second waits for the first";
    EXPECT_FALSE(m_batch->isUploading()) << "the batch counts uploads, not handlers";

    const Error refused{ErrorCode::PermissionDenied, QStringLiteral("refused")};
    m_calls[0].done(refused);
    // Reporting the first result starts the second handler within the same call, so there is no
    // wait here. A failed handler does not block the next one.
    ASSERT_EQ(m_calls.size(), 2u);
    EXPECT_EQ(m_calls[1].record.filePath(), QStringLiteral("/m/b.wav"));
    // A handler's failure is stored under its file's index and emits fileFailed, but the upload
    // still counts: the record stays finished and the uploaded count stays 2.
    EXPECT_EQ(m_batch->errorAt(0), refused);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(record(0).isUploadFinished());
    EXPECT_EQ(m_batch->uploadedFilesCount(), 2);
    m_calls[1].done(Done{});
    EXPECT_FALSE(m_batch->errorAt(1).has_value());
}

TEST_F(UploadBatchTest, UploadsAndHandlersOutliveAClosedView) {
    pickAndUpload({QStringLiteral("/m/a.wav"), QStringLiteral("/m/b.wav")},
                  origin(QStringLiteral("U1"), QStringLiteral("P1")));
    m_storage.task(0).progress(1, 2);
    m_batch.reset(); // the dialog is closed
    m_storage.task(0).succeed(2);
    // a.wav has completed by now, so this quota error cannot take it back. b.wav gets no handler
    // call, which leaves exactly one.
    m_storage.task(1).fail(Error{ErrorCode::ResourceExhausted, QStringLiteral("disk full")});
    waitForCalls(1);
    QCoreApplication::processEvents();
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].record.filePath(), QStringLiteral("/m/a.wav"));
    EXPECT_EQ(m_calls[0].origin.owner, origin(QStringLiteral("U1"), QStringLiteral("P1")).owner);
    // The origin reaches the handler although the batch that was given it no longer exists.
    EXPECT_EQ(m_calls[0].origin.playlistDocId, QStringLiteral("P1"));
}

TEST_F(UploadBatchTest, ACancelledOrEmptyPickerStartsNothing) {
    SignalCount nothing(m_batch.get(), &UploadBatch::nothingSelected);
    m_picker.answerCancel();
    // Two replies are lined up for the two calls below: a cancelled dialog and an empty selection.
    // Both must lead to nothingSelected.
    m_picker.answer({});
    m_batch->selectAndUpload(origin(QStringLiteral("U1"), QStringLiteral("P1")));
    m_batch->selectAndUpload(origin(QStringLiteral("U1"), QStringLiteral("P1")));
    ASSERT_TRUE(waitFor([&] { return nothing.count() == 2; }));
    EXPECT_TRUE(m_storage.puts.empty());
    EXPECT_FALSE(m_batch->isUploading());
    // An empty selection leaves no value here, rather than an empty list.
    EXPECT_FALSE(m_batch->selectedFiles().has_value());
    EXPECT_EQ(m_batch->filesToUploadCount(), 0);
}

TEST_F(UploadBatchTest, UpdateAtIndexChangesOnlyThatRecord) {
    pickAndUpload({QStringLiteral("/m/a.wav"), QStringLiteral("/m/b.wav")},
                  origin(QStringLiteral("U1"), QStringLiteral("P1")));
    // The updater gets the current record and returns the one that is to replace it, so it works
    // on a copy.
    const auto rename = [](const UploadedFileStruct& r) {
        UploadedFileStruct copy = r;
        copy.setFilePath(QStringLiteral("/m/renamed.wav"));
        return copy;
    };
    EXPECT_TRUE(m_batch->updateUploadedFilesAtIndex(1, rename));
    // The valid indices are 0 and 1. Both 2, just past the end, and -1 are refused with false and
    // change no record.
    EXPECT_FALSE(m_batch->updateUploadedFilesAtIndex(2, rename));
    EXPECT_FALSE(m_batch->updateUploadedFilesAtIndex(-1, rename));
    EXPECT_EQ(record(0).filePath(), QStringLiteral("/m/a.wav"));
    EXPECT_EQ(record(1).filePath(), QStringLiteral("/m/renamed.wav"));
}

} // namespace
} // namespace tc
