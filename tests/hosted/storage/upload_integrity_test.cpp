// What a put must not do: give up in a short outage, accept an object that
// is not the file, send the token to another host, upload a file over the
// size limit, or lose its clean-up when the app quits. Pauses pass on the
// fixture's fake clock.

#include "storage_test_support.h"
#include "support/loopback_http_server.h"

#include <QCryptographicHash>
#include <QTest>

#include <algorithm>
#include <limits>

namespace tc::hosted {
namespace {

using namespace storage_test;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackHttpServer;
using testing::waitFor;

constexpr qint64 kMinute = 60 * 1000;

// The service goes away once two chunks are in, for `outageMs` on the fake
// clock (forever for none).
class OutageTest : public HostedStorageTest {
protected:
    UploadSnapshot
    putThroughOutage(const QByteArray& bytes, std::optional<qint64> outageMs, Recorder& recorder) {
        auto task = storage->putData(ref(), bytes, SettableMetadata{QStringLiteral("audio/mpeg")});
        recorder.watch(*task);
        std::optional<qint64> endsAt;
        QObject::connect(task.get(), &UploadTask::snapshotChanged, [&](const UploadSnapshot& s) {
            if (!endsAt && s.bytesTransferred >= 2 * kChunk) {
                server.setOutage(true);
                endsAt = outageMs ? clock.now + *outageMs : std::numeric_limits<qint64>::max();
                outageStartedAt = clock.now;
            }
        });
        afterPause = [&] {
            if (endsAt && clock.now >= *endsAt)
                server.setOutage(false);
        };
        EXPECT_TRUE(waitFor([&] { return recorder.ended; }, 60000));
        return recorder.snapshots.empty() ? UploadSnapshot{} : recorder.last();
    }
    qint64 outageStartedAt = 0;
};

// Twelve minutes without the service: the upload asks again and again, with
// pauses that double up to 30 s, and goes on from the session when it is back.
TEST_F(OutageTest, AnOutageOfTwelveMinutesIsRiddenOut) {
    const QByteArray bytes = randomBytes(6 * kChunk + 123);
    Recorder recorder;
    const UploadSnapshot last = putThroughOutage(bytes, 12 * kMinute, recorder);
    ASSERT_EQ(last.state, UploadState::Success)
        << (last.error ? last.error->toString().toStdString() : "");
    EXPECT_GE(clock.now - outageStartedAt, 12 * kMinute);
    const auto stored = server.object(ref().path());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    ASSERT_FALSE(pauses.empty());
    EXPECT_LE(*std::max_element(pauses.begin(), pauses.end()), 30000);
    EXPECT_GE(*std::max_element(pauses.begin(), pauses.end()), 15000) << "the pauses never grew";
    EXPECT_LE(pauses.front(), 500);
    // Over twelve minutes at most 30 s apart: no storm of requests either.
    EXPECT_GE(pauses.size(), 24U);
    EXPECT_LE(pauses.size(), 60U);
}

// An outage past the limit (15 minutes) fails the upload as unavailable,
// saying for how long the service was away, and leaves no object.
TEST_F(OutageTest, AnOutageLongerThanTheLimitFailsTheUpload) {
    Recorder recorder;
    const UploadSnapshot last = putThroughOutage(randomBytes(4 * kChunk), std::nullopt, recorder);
    ASSERT_EQ(last.state, UploadState::Error);
    EXPECT_EQ(last.error->code, ErrorCode::Unavailable);
    EXPECT_TRUE(last.error->message.contains(QStringLiteral("15 minutes")))
        << last.error->message.toStdString();
    const qint64 outage = clock.now - outageStartedAt;
    EXPECT_GE(outage, HostedStorageOptions{}.outageLimitMs);
    EXPECT_LT(outage, HostedStorageOptions{}.outageLimitMs + kMinute);
    server.setOutage(false);
    EXPECT_EQ(server.objectCount(), 0);
}

// An upload started while the service cannot be reached (the app is
// offline) waits, however long, and starts once the service is back.
TEST_F(OutageTest, AnUploadStartedOfflineWaitsAndStartsWhenTheServiceIsBack) {
    const QByteArray bytes = randomBytes(3 * kChunk);
    server.setOutage(true);
    const qint64 endsAt = clock.now + 40 * kMinute;
    afterPause = [&] {
        if (clock.now >= endsAt)
            server.setOutage(false);
    };
    Recorder recorder;
    auto task = storage->putData(ref(), bytes, SettableMetadata{QStringLiteral("audio/mpeg")});
    recorder.watch(*task);
    ASSERT_TRUE(waitFor([&] { return recorder.ended; }, 60000));
    ASSERT_EQ(recorder.last().state, UploadState::Success)
        << (recorder.last().error ? recorder.last().error->toString().toStdString() : "");
    EXPECT_GE(clock.now, endsAt);
    EXPECT_LE(*std::max_element(pauses.begin(), pauses.end()), 30000);
    const auto stored = server.object(ref().path());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
}

struct MismatchCase {
    const char* name;
    // Makes the service's final answer (and what it stores) disagree.
    std::function<void(LoopbackStorageServer&, const QByteArray& bytes)> fault;
    const char* problem; // in the failure's message
};

class MismatchTest : public HostedStorageTest,
                     public ::testing::WithParamInterface<MismatchCase> {};

QByteArray metadataWith(qint64 size, const QByteArray& md5) {
    QJsonObject metadata{{QStringLiteral("name"), QStringLiteral("users/u1/uploads/1_0.mp3")},
                         {QStringLiteral("size"), QString::number(size)},
                         {QStringLiteral("downloadTokens"), QStringLiteral("tok")}};
    if (!md5.isEmpty())
        metadata.insert(QStringLiteral("md5Hash"), QString::fromLatin1(md5));
    return QJsonDocument(metadata).toJson(QJsonDocument::Compact);
}

QByteArray md5Of(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toBase64();
}

// An object whose size or MD5 is not the file's never becomes a track: the
// upload fails (data-loss) and the object is deleted.
TEST_P(MismatchTest, FailsTheUploadAndRemovesTheObject) {
    const QByteArray bytes = randomBytes(2 * kChunk + 77);
    GetParam().fault(server, bytes);
    Recorder recorder;
    const UploadSnapshot last = put(bytes, recorder);
    ASSERT_EQ(last.state, UploadState::Error);
    EXPECT_EQ(last.error->code, ErrorCode::DataLoss);
    EXPECT_TRUE(last.error->message.contains(QLatin1String(GetParam().problem)))
        << last.error->message.toStdString();
    EXPECT_TRUE(waitFor([&] { return server.objectCount() == 0; }));
    EXPECT_EQ(server.deletes(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Answers,
    MismatchTest,
    ::testing::Values(
        MismatchCase{"DamagedOnTheService",
                     [](LoopbackStorageServer& s, const QByteArray&) { s.corruptNextObject(); },
                     "checksum (MD5) differs"},
        MismatchCase{"ShorterThanTheFile",
                     [](LoopbackStorageServer& s, const QByteArray& bytes) {
                         s.replaceAnswerOfFinalize(metadataWith(bytes.size() - 1, md5Of(bytes)));
                     },
                     "holds 2097228 of the file's 2097229 bytes"},
        MismatchCase{"AnotherChecksum",
                     [](LoopbackStorageServer& s, const QByteArray& bytes) {
                         s.replaceAnswerOfFinalize(metadataWith(bytes.size(), md5Of(bytes + "x")));
                     },
                     "checksum (MD5) differs"},
        MismatchCase{"NoChecksum",
                     [](LoopbackStorageServer& s, const QByteArray& bytes) {
                         s.replaceAnswerOfFinalize(metadataWith(bytes.size(), {}));
                     },
                     "no checksum"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(HostedStorageTest, AnObjectThatMatchesTheFileIsAccepted) {
    const QByteArray bytes = randomBytes(2 * kChunk + 77);
    server.replaceAnswerOfFinalize(metadataWith(bytes.size(), md5Of(bytes)));
    Recorder recorder;
    EXPECT_EQ(put(bytes, recorder).state, UploadState::Success);
}

// A session address on another host would get the user's token with every
// chunk: the upload fails before anything goes there.
TEST_F(HostedStorageTest, ASessionOnAnotherHostIsRefusedBeforeTheTokenGoesThere) {
    LoopbackHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    elsewhere.setHandler([](const HttpRequest&) { return HttpResponse::json(200, "{}"); });
    server.answerSessionsOn(elsewhere.baseUrl());
    Recorder recorder;
    const UploadSnapshot last = put(randomBytes(kChunk + 5), recorder);
    ASSERT_EQ(last.state, UploadState::Error);
    EXPECT_EQ(last.error->code, ErrorCode::Internal);
    EXPECT_TRUE(last.error->message.contains(QStringLiteral("another host")))
        << last.error->message.toStdString();
    QTest::qWait(50); // a cancel sent there would have arrived
    EXPECT_EQ(elsewhere.requestCount(), 0);
    EXPECT_EQ(server.uploadRequests(), 0);
}

// The size limit (storage_max_file_bytes) is checked before any request.
TEST_F(HostedStorageTest, AFileOverTheSizeLimitIsRefusedBeforeAnyRequest) {
    HostedConfig limited = config();
    limited.storageMaxFileBytes = 1000;
    storage = std::make_unique<HostedObjectStorage>(limited, tokens, &network, options());
    Recorder refused;
    const UploadSnapshot last = put(randomBytes(1001), refused);
    ASSERT_EQ(last.state, UploadState::Error);
    EXPECT_EQ(last.error->code, ErrorCode::InvalidArgument);
    EXPECT_TRUE(last.error->message.contains(QStringLiteral("storage_max_file_bytes")))
        << last.error->message.toStdString();
    EXPECT_EQ(server.requestCount(), 0);
    Recorder fits;
    EXPECT_EQ(put(randomBytes(1000), fits).state, UploadState::Success);
}

// At quit the storage and the network manager go one after the other: the
// clean-up the storage's end starts (drop the session; delete an object
// stored as the upload was given up) still reaches the service.
TEST_F(HostedStorageTest, TheCleanUpOfAGivenUpUploadOutlivesTheQuit) {
    for (const bool finalChunkOut : {false, true}) {
        SCOPED_TRACE(finalChunkOut ? "final chunk out" : "mid-upload");
        auto ownNetwork = std::make_unique<QNetworkAccessManager>();
        auto quitting =
            std::make_unique<HostedObjectStorage>(config(), tokens, ownNetwork.get(), options());
        if (finalChunkOut)
            server.holdAnswerOfFinalize();
        const int cancelled = server.cancelledSessions();
        const int deleted = server.deletes();
        Recorder recorder;
        auto task =
            quitting->putData(quitting->reference(QStringLiteral("users/u1/uploads/q.mp3")).value(),
                              randomBytes(finalChunkOut ? 2 * kChunk : 40 * kChunk),
                              {});
        recorder.watch(*task);
        if (finalChunkOut) {
            ASSERT_TRUE(waitFor([&] { return server.holdsAnswer(); }));
            // The service answers while the storage's end waits.
            QTimer::singleShot(50, &server, [this] { server.releaseHeldAnswer(); });
        } else {
            ASSERT_TRUE(waitFor([&] {
                return !recorder.snapshots.empty() && recorder.last().bytesTransferred > kChunk;
            }));
        }
        quitting.reset();
        ownNetwork.reset();
        if (finalChunkOut)
            EXPECT_EQ(server.deletes(), deleted + 1);
        else
            EXPECT_EQ(server.cancelledSessions(), cancelled + 1);
        EXPECT_EQ(server.objectCount(), 0);
    }
}

} // namespace
} // namespace tc::hosted
