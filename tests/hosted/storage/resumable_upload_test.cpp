// The resumable put at its edges: the end of a session (a lost final answer,
// an answer without usable metadata, a cancel racing it), token refreshes
// and the chunk size.

#include "storage_test_support.h"

#include <QCryptographicHash>

#include <algorithm>

namespace tc::hosted {
namespace {

using namespace storage_test;
using testing::waitFor;

// The download URL the storage answers, and whether it had to ask the
// service for it.
struct KnownUrl {
    Result<QUrl> url;
    bool asked = false;
};

class ResumableUploadTest : public HostedStorageTest {
protected:
    KnownUrl downloadUrl() {
        const int before = server.requestCount();
        Result<QUrl> url =
            wait<QUrl>([&](QObject* c, auto cb) { storage->downloadUrl(ref(), c, cb); });
        return {std::move(url), server.requestCount() != before};
    }
    // The download URL made from the first token the server issued.
    QString expectedUrl() const {
        const auto stored = server.object(QStringLiteral("users/u1/uploads/1_0.mp3"));
        const QString first = stored ? stored->metadata.value(QStringLiteral("downloadTokens"))
                                           .toString()
                                           .split(QLatin1Char(','))
                                           .front()
                                     : QString();
        return server.baseUrl().toString() + QStringLiteral("/b/") + kBucket +
               QStringLiteral("/o/users%2Fu1%2Fuploads%2F1_0.mp3?alt=media&token=") + first;
    }
};

// The service stored the object, then the connection went before its
// answer: the session, asked again, says final and gives the metadata.
TEST_F(ResumableUploadTest, AConnectionLostAfterTheFinalChunkWasStoredCompletesTheUpload) {
    server.dropAnswerOfFinalize();
    const QByteArray bytes = randomBytes(2 * kChunk + 1000);
    Recorder recorder;
    const UploadSnapshot last = put(bytes, recorder);
    ASSERT_EQ(last.state, UploadState::Success)
        << (last.error ? last.error->toString().toStdString() : "");
    const auto stored = server.object(ref().path());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    EXPECT_EQ(server.objectCount(), 1);

    const KnownUrl url = downloadUrl();
    ASSERT_TRUE(url.url.ok());
    EXPECT_FALSE(url.asked) << "the final answer's metadata was kept";
    EXPECT_EQ(url.url->toString(QUrl::FullyEncoded), expectedUrl());
    const Result<ObjectMetadata> metadata =
        wait<ObjectMetadata>([&](QObject* c, auto cb) { storage->getMetadata(ref(), c, cb); });
    ASSERT_TRUE(metadata.ok());
    EXPECT_EQ(metadata->size, bytes.size());
    EXPECT_EQ(metadata->contentType, std::optional<QString>(QStringLiteral("audio/mpeg")));
}

struct RefreshCase {
    const char* name;
    std::vector<int> refused; // upload requests answered 401
    qint64 size;
    std::optional<ErrorCode> failure;
    int refreshes;
    int uploadRequests;
};

class RefreshAfter401Test : public ResumableUploadTest,
                            public ::testing::WithParamInterface<RefreshCase> {};

// A refresh is good for one 401 until a chunk is accepted again; the
// queries in between do not count as progress.
TEST_P(RefreshAfter401Test, RefreshesOncePerStretchWithoutProgress) {
    tokens.refreshed = QStringLiteral("token-2");
    for (const int n : GetParam().refused)
        server.failUploadRequest(n, 401);
    Recorder recorder;
    const UploadSnapshot last = put(randomBytes(GetParam().size), recorder, ref().path(), 10'000);
    ASSERT_TRUE(recorder.ended) << "still going after " << tokens.refreshes << " refreshes";
    if (GetParam().failure) {
        ASSERT_EQ(last.state, UploadState::Error);
        EXPECT_EQ(last.error->code, *GetParam().failure);
        EXPECT_TRUE(last.error->message.contains(QStringLiteral("unauthenticated")));
        EXPECT_EQ(server.objectCount(), 0);
    } else {
        EXPECT_EQ(last.state, UploadState::Success);
        EXPECT_EQ(server.object(ref().path())->size, GetParam().size);
    }
    EXPECT_EQ(tokens.refreshes, GetParam().refreshes);
    EXPECT_EQ(server.uploadRequests(), GetParam().uploadRequests);
}

std::vector<int> from2To40() {
    std::vector<int> numbers;
    for (int n = 2; n <= 40; ++n)
        numbers.push_back(n);
    return numbers;
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    RefreshAfter401Test,
    ::testing::Values(
        // Chunk 2 refused, then accepted with the new token; the final chunk
        // refused later: a second refresh.
        RefreshCase{"AgainAfterProgress", {2, 5}, 4 * kChunk, std::nullopt, 2, 6},
        // The service accepts queries but refuses every chunk.
        RefreshCase{
            "EveryChunkAfterTheFirst", from2To40(), 3 * kChunk, ErrorCode::Unauthenticated, 1, 3}),
    [](const auto& param) { return std::string(param.param.name); });

struct MetadataCase {
    const char* name;
    QByteArray finalAnswer; // instead of the metadata; empty: the metadata
    bool tokens;            // the service issues download tokens
    std::optional<ErrorCode> failure;
};

class FinalMetadataTest : public ResumableUploadTest,
                          public ::testing::WithParamInterface<MetadataCase> {};

// Success means the download URL is known; an object that cannot have one
// is not left behind.
TEST_P(FinalMetadataTest, AFinalAnswerWithoutUsableMetadataIsCheckedOnce) {
    if (!GetParam().finalAnswer.isEmpty())
        server.replaceAnswerOfFinalize(GetParam().finalAnswer);
    server.issueDownloadTokens(GetParam().tokens);
    Recorder recorder;
    const UploadSnapshot last = put(randomBytes(kChunk + 10), recorder);
    if (GetParam().failure) {
        ASSERT_EQ(last.state, UploadState::Error);
        EXPECT_EQ(last.error->code, *GetParam().failure);
        EXPECT_TRUE(last.error->message.contains(QStringLiteral("no download token")))
            << last.error->message.toStdString();
        EXPECT_TRUE(waitFor([&] { return server.objectCount() == 0; }));
        EXPECT_EQ(server.deletes(), 1);
        return;
    }
    ASSERT_EQ(last.state, UploadState::Success)
        << (last.error ? last.error->toString().toStdString() : "");
    const KnownUrl url = downloadUrl();
    ASSERT_TRUE(url.url.ok());
    EXPECT_FALSE(url.asked) << "the upload already asked";
    EXPECT_EQ(url.url->toString(QUrl::FullyEncoded), expectedUrl());
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    FinalMetadataTest,
    ::testing::Values(MetadataCase{"UnreadableAnswer", "<html>stored</html>", true, std::nullopt},
                      MetadataCase{
                          "AnswerWithoutAName", R"({"size":"1048586"})", true, std::nullopt},
                      MetadataCase{"NoDownloadToken", {}, false, ErrorCode::FailedPrecondition}),
    [](const auto& param) { return std::string(param.param.name); });

enum class GiveUp { Cancel, Destroy, CancelAfterTheConnectionDropped };

struct RaceCase {
    const char* name;
    GiveUp how;
};

class CancelRacingFinalizeTest : public ResumableUploadTest,
                                 public ::testing::WithParamInterface<RaceCase> {};

// The service has stored the object when the user gives the upload up: the
// task ends cancelled, and the object goes once the service has answered.
TEST_P(CancelRacingFinalizeTest, LeavesNoObject) {
    const bool dropped = GetParam().how == GiveUp::CancelAfterTheConnectionDropped;
    if (dropped) {
        // A long pause before the session is asked again: the cancel comes
        // first.
        HostedStorageOptions slow = options();
        slow.pause = {}; // real pauses of a minute
        slow.retryInitialMs = 60'000;
        slow.retryMaxMs = 60'000;
        storage = std::make_unique<HostedObjectStorage>(config(), tokens, &network, slow);
        server.dropAnswerOfFinalize();
    } else {
        server.holdAnswerOfFinalize();
    }
    Recorder recorder;
    auto task = storage->putData(ref(), randomBytes(2 * kChunk + 1000), {});
    recorder.watch(*task);
    ASSERT_TRUE(waitFor([&] { return server.objectCount() == 1; }));
    EXPECT_FALSE(recorder.ended);

    if (GetParam().how == GiveUp::Destroy) {
        task.reset();
    } else {
        task->cancel();
        ASSERT_TRUE(waitFor([&] { return recorder.ended; }));
        ASSERT_EQ(recorder.last().state, UploadState::Error);
        EXPECT_EQ(recorder.last().error->code, ErrorCode::Cancelled);
    }
    if (!dropped)
        server.releaseHeldAnswer();
    EXPECT_TRUE(waitFor([&] { return server.objectCount() == 0; }));
    EXPECT_EQ(server.deletes(), 1);
    EXPECT_EQ(server.openSessions(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         CancelRacingFinalizeTest,
                         ::testing::Values(RaceCase{"Cancel", GiveUp::Cancel},
                                           RaceCase{"Destroy", GiveUp::Destroy},
                                           RaceCase{"CancelAfterTheConnectionDropped",
                                                    GiveUp::CancelAfterTheConnectionDropped}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ResumableUploadTest, ACancelBeforeTheFinalChunkDropsTheSessionAndDeletesNothing) {
    server.holdAnswerOfFinalize(); // never reached
    Recorder recorder;
    auto task = storage->putData(ref(), randomBytes(40 * kChunk), {});
    recorder.watch(*task);
    ASSERT_TRUE(waitFor([&] {
        return !recorder.snapshots.empty() && recorder.last().bytesTransferred > 2 * kChunk;
    }));
    task->cancel();
    ASSERT_TRUE(waitFor([&] { return server.cancelledSessions() == 1; }));
    EXPECT_EQ(server.deletes(), 0);
    EXPECT_EQ(server.objectCount(), 0);
}

constexpr qint64 kUnit = qint64{256} << 10;

struct ChunkCase {
    const char* name;
    qint64 configured;
    qint64 used;
};

class ChunkSizeTest : public ResumableUploadTest,
                      public ::testing::WithParamInterface<ChunkCase> {};

// Every chunk but the last is a whole number of the protocol's 256 KiB
// units: a configured size is rounded down to them, one unit at least.
TEST_P(ChunkSizeTest, IsRoundedDownToWholeUnitsOfAtLeastOne) {
    HostedStorageOptions configured = options();
    configured.chunkSize = GetParam().configured;
    storage = std::make_unique<HostedObjectStorage>(config(), tokens, &network, configured);
    const qint64 used = GetParam().used;
    Recorder recorder;
    ASSERT_EQ(put(randomBytes(2 * used + 1000), recorder).state, UploadState::Success);
    EXPECT_EQ(server.uploadOffsets(), (QList<qint64>{0, used, 2 * used}));
}

INSTANTIATE_TEST_SUITE_P(Sizes,
                         ChunkSizeTest,
                         ::testing::Values(ChunkCase{"Zero", 0, kUnit},
                                           ChunkCase{"Negative", -1, kUnit},
                                           ChunkCase{"OneByte", 1, kUnit},
                                           ChunkCase{"JustBelowAUnit", kUnit - 1, kUnit},
                                           ChunkCase{"OneUnit", kUnit, kUnit},
                                           ChunkCase{"JustBelowTwoUnits", 2 * kUnit - 1, kUnit},
                                           ChunkCase{"TwoUnits", 2 * kUnit, 2 * kUnit},
                                           ChunkCase{"EightMiBAndAByte", (8 << 20) + 1, 8 << 20}),
                         [](const auto& param) { return std::string(param.param.name); });

// The uploads that run together share one budget of chunk memory (two
// chunks each): alone an upload takes half of it per chunk, two together a
// quarter each.
TEST_F(ResumableUploadTest, RunningUploadsShareTheChunkBudget) {
    HostedStorageOptions shared = options();
    shared.chunkSize = 8 * kUnit;
    shared.chunkBudget = 8 * kUnit;
    storage = std::make_unique<HostedObjectStorage>(config(), tokens, &network, shared);

    Recorder alone;
    ASSERT_EQ(put(randomBytes(10 * kUnit), alone).state, UploadState::Success);
    EXPECT_EQ(server.uploadOffsets(), (QList<qint64>{0, 4 * kUnit, 8 * kUnit}));

    const qsizetype before = server.uploadOffsets().size();
    Recorder first;
    Recorder second;
    auto a = storage->putData(ref(QStringLiteral("users/u1/uploads/a.mp3")),
                              randomBytes(4 * kUnit),
                              SettableMetadata{QStringLiteral("audio/mpeg")});
    auto b = storage->putData(ref(QStringLiteral("users/u1/uploads/b.mp3")),
                              randomBytes(4 * kUnit),
                              SettableMetadata{QStringLiteral("audio/mpeg")});
    first.watch(*a);
    second.watch(*b);
    ASSERT_TRUE(waitFor([&] { return first.ended && second.ended; }));
    EXPECT_EQ(first.last().state, UploadState::Success);
    EXPECT_EQ(second.last().state, UploadState::Success);
    QList<qint64> together = server.uploadOffsets().mid(before);
    std::sort(together.begin(), together.end());
    EXPECT_EQ(together, (QList<qint64>{0, 0, 2 * kUnit, 2 * kUnit}));
}

} // namespace
} // namespace tc::hosted
