// The upload batch behind the upload views on the hosted storage: a refusal
// that every file of the batch would meet (quota, access) ends the batch,
// with its code on every card it stopped and no object of theirs left.

#include "core/storage/upload_batch.h"
#include "storage_test_support.h"
#include "support/storage/scripted_file_picker.h"

#include <QFile>
#include <QTemporaryDir>

namespace tc::hosted {
namespace {

using namespace storage_test;
using testing::ScriptedFilePicker;
using testing::waitFor;

struct BatchRefusalCase {
    const char* name;
    int status;
    ErrorCode code;
    const char* serviceCode;
    bool oneFileDoneBefore;
};

class BatchRefusalTest : public HostedStorageTest,
                         public ::testing::WithParamInterface<BatchRefusalCase> {
protected:
    void SetUp() override {
        HostedStorageTest::SetUp();
        // Chunks of one 256 KiB unit: a 2 MB file takes eight requests.
        HostedStorageOptions small = options();
        small.chunkSize = qint64{256} << 10;
        m_storage = std::make_shared<HostedObjectStorage>(config(), tokens, &network, small);
        m_batch = std::make_unique<UploadBatch>(
            m_storage,
            m_picker,
            [this](const UploadedFileStruct& record, const UploadOrigin&, auto done) {
                m_completed << record.filePath();
                done(Done{});
            });
    }

    QString file(const QString& name, qint64 size) {
        const QString path = m_dir.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(randomBytes(size)) == size);
        return path;
    }
    // Picks the files and waits until the batch has run them all.
    void uploadAll(const QStringList& paths) {
        const int expected = m_batch->filesToUploadCount() + static_cast<int>(paths.size());
        m_picker.answerPaths(paths);
        m_batch->selectAndUpload(m_origin);
        ASSERT_TRUE(waitFor(
            [&] { return m_batch->filesToUploadCount() == expected && !m_batch->isUploading(); }));
    }

    QTemporaryDir m_dir;
    ScriptedFilePicker m_picker;
    QStringList m_completed; // the files handed to the completion handler
    std::shared_ptr<HostedObjectStorage> m_storage;
    std::unique_ptr<UploadBatch> m_batch;
    UploadOrigin m_origin{UploadOwner{DocumentReference(QStringLiteral("users/u1"))},
                          QStringLiteral("p1")};
};

TEST_P(BatchRefusalTest, EndsTheBatchWithTheCodeOnEveryStoppedCard) {
    const BatchRefusalCase& c = GetParam();
    QStringList done;
    if (c.oneFileDoneBefore) {
        done << file(QStringLiteral("Intro.wav"), 100'000);
        uploadAll(done);
        ASSERT_EQ(m_batch->uploadedFilesCount(), 1);
    }
    // The second chunk of the next selection is refused; each of its files
    // has six more to go.
    server.failUploadRequest(server.uploadRequests() + 2, c.status);
    uploadAll({file(QStringLiteral("A.wav"), 2'000'000),
               file(QStringLiteral("B.wav"), 2'000'000),
               file(QStringLiteral("C.wav"), 2'000'000)});

    EXPECT_EQ(m_batch->uploadedFilesCount(), done.size());
    EXPECT_EQ(m_batch->failedFilesCount(), 3);
    EXPECT_EQ(m_completed, done);
    int refused = 0;
    int stopped = 0;
    for (qsizetype i = done.size(); i < m_batch->uploadedFiles().size(); ++i) {
        const std::optional<Error> error = m_batch->errorAt(static_cast<int>(i));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, c.code);
        EXPECT_TRUE(error->message.contains(QString::fromLatin1(c.serviceCode)))
            << error->message.toStdString();
        (error->message.startsWith(QStringLiteral("Stopped after ")) ? stopped : refused)++;
    }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(stopped, 2);
    // Nothing of the stopped files stays: their sessions are dropped.
    EXPECT_TRUE(waitFor([&] { return server.openSessions() == 0; }));
    EXPECT_EQ(server.objectCount(), done.size());
    EXPECT_EQ(server.cancelledSessions(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses,
    BatchRefusalTest,
    ::testing::Values(
        BatchRefusalCase{
            "QuotaExceeded", 402, ErrorCode::ResourceExhausted, "quota-exceeded", true},
        BatchRefusalCase{"Unauthorized", 403, ErrorCode::PermissionDenied, "unauthorized", false}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace tc::hosted
