/*
 * Runs uploads, downloads and metadata calls of a HostedObjectStorage against the loopback server.
 * Bytes travel from a test through an upload task to the server, and results are checked from both
 * ends: the snapshots a Recorder collected, and what the server stored and counted. Faults such as
 * a refused request, a dropped connection or a bad token are armed before the upload starts. Tests
 * that only need the outcome use `put`, which blocks until the task ends; those that cancel midway
 * hold the task themselves. The fixture is built anew for each test, so counts start fresh.
 */
#include "storage_test_support.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace tc::hosted {
namespace {

using namespace storage_test;
using testing::waitFor;

// At 1 MiB per chunk the file makes 48 requests: 47 full chunks (49,283,072 bytes) and a last one
// of 716,928.
TEST_F(HostedStorageTest, AFiftyMegabyteFileArrivesWholeInChunksWithGrowingProgress) {
    const qint64 size = 50'000'000;
    const QByteArray bytes = randomBytes(size);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("take.mp3"));
    {
        // The inner scope destroys the QFile, which flushes and closes it. Without that, putFile
        // could find a file whose last buffered bytes are not on disk yet.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    Recorder recorder;
    auto task = storage->putFile(ref(), file, SettableMetadata{QStringLiteral("audio/mpeg")});
    recorder.watch(*task);
    ASSERT_TRUE(waitFor([&] { return recorder.ended; }, 60000));
    ASSERT_EQ(recorder.last().state, UploadState::Success);
    EXPECT_EQ(recorder.last().bytesTransferred, size);
    // The recorder is connected only after putFile has returned, so the opening snapshot with 0
    // bytes must be delivered later than that call to be seen here.
    EXPECT_EQ(recorder.snapshots.front(),
              (UploadSnapshot{0, size, UploadState::Running, std::nullopt}));
    for (size_t i = 1; i < recorder.snapshots.size(); ++i) {
        // Equal neighbours are allowed: progress may stand still between two snapshots but must
        // not go back.
        EXPECT_GE(recorder.snapshots[i].bytesTransferred,
                  recorder.snapshots[i - 1].bytesTransferred);
        EXPECT_EQ(recorder.snapshots[i].totalBytes, size);
    }
    EXPECT_GT(recorder.snapshots.size(), 10U);

    const auto stored = server.object(ref().path());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size, size);
    EXPECT_EQ(stored->sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    EXPECT_EQ(stored->metadata.value(QStringLiteral("contentType")).toString(),
              QStringLiteral("audio/mpeg"));
    // On an undisturbed upload the received bytes equal the size exactly, so no chunk was sent
    // twice.
    EXPECT_EQ(server.uploadBytesReceived(), size);
    // Each chunk must start on a 256 KiB boundary (262,144 bytes). The shorter last chunk passes
    // too, since only its length is uneven, not its offset.
    for (const qint64 offset : server.uploadOffsets())
        EXPECT_EQ(offset % (qint64{256} << 10), 0);
    for (const QString& token : server.tokensSeen())
        EXPECT_EQ(token, QStringLiteral("token-1"));
}

struct DropCase {
    const char* name;
    int percent;      // of the upload, where the interrupted chunk lies
    qint64 intoChunk; // the last byte that arrives, from the chunk's start
};

class DroppedConnectionTest : public HostedStorageTest,
                              public ::testing::WithParamInterface<DropCase> {};

// The upload resumes from what the session received: nothing is sent twice
// beyond the chunk that was in flight.
TEST_P(DroppedConnectionTest, ResumesFromTheReceivedSize) {
    const qint64 size = 20'000'000;
    // The division by kChunk rounds down to a chunk start, so the order of the operations matters.
    // For 30 percent: 6,000,000 / 1,048,576 gives 5, so the chunk starts at 5,242,880 and the drop
    // lies at 5,842,880.
    const qint64 dropAt = size * GetParam().percent / 100 / kChunk * kChunk + GetParam().intoChunk;
    const QByteArray bytes = randomBytes(size);
    server.dropConnectionAt(dropAt);
    Recorder recorder;
    ASSERT_EQ(put(bytes, recorder).state, UploadState::Success);

    const auto stored = server.object(ref().path());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    EXPECT_GE(server.uploadBytesReceived(), size);
    // One drop may cost at most one chunk sent again; a restart from zero would exceed this in all
    // three cases.
    EXPECT_LE(server.uploadBytesReceived() - size, kChunk);
    // The request after the drop starts at the received size (the whole
    // 256 KiB units of the interrupted chunk) when the client asked the
    // session, or sends the interrupted chunk again when the network layer
    // did so by itself (the session skips what it has).
    const QList<qint64> offsets = server.uploadOffsets();
    const qint64 chunkStart = dropAt / kChunk * kChunk;
    // The + 1 turns the offset of the last byte into a count. With 600,000 the count is 600,001,
    // which holds two whole units, so 524,288 bytes are kept. With kChunk - 1 it is the full
    // 1,048,576, so the next offset is the following chunk; without the + 1 only three units would
    // come out.
    const qint64 kept = (dropAt + 1 - chunkStart) / (256 << 10) * (256 << 10);
    // indexOf finds the first request for the interrupted chunk, so the entry after it is the
    // first request since the drop. Both asserts must hold before that entry is read.
    const qsizetype interrupted = offsets.indexOf(chunkStart);
    ASSERT_GE(interrupted, 0);
    ASSERT_LT(interrupted + 1, offsets.size());
    EXPECT_TRUE(offsets[interrupted + 1] == chunkStart + kept ||
                offsets[interrupted + 1] == chunkStart)
        << offsets[interrupted + 1];
}

// 600,000 bytes into a chunk two whole 256 KiB units have arrived; at the
// chunk's last byte all of it has, and the client waits for the answer.
INSTANTIATE_TEST_SUITE_P(Drops,
                         DroppedConnectionTest,
                         ::testing::Values(DropCase{"AtThirtyPercent", 30, 600'000},
                                           DropCase{"AtNinetyPercent", 90, 600'000},
                                           DropCase{"AfterAWholeChunk", 50, kChunk - 1}),
                         [](const auto& param) { return std::string(param.param.name); });

// Six chunks are sent and the third request, at offset 2 * kChunk, is answered 401. The refused
// chunk has to be sent again under the new token, or the hash of the stored object would differ.
TEST_F(HostedStorageTest, AnExpiredTokenIsRefreshedOnceAndTheUploadGoesOn) {
    tokens.refreshed = QStringLiteral("token-2");
    server.failUploadRequest(3, 401);
    Recorder recorder;
    const QByteArray bytes = randomBytes(5 * kChunk + 1000);
    ASSERT_EQ(put(bytes, recorder).state, UploadState::Success);
    EXPECT_EQ(tokens.refreshes, 1);
    EXPECT_EQ(server.tokensSeen().back(), QStringLiteral("token-2"));
    EXPECT_EQ(server.object(ref().path())->sha256,
              QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
}

// The server accepts neither the first token nor the one after the refresh, so the upload has to
// stop after a single refresh instead of looping.
TEST_F(HostedStorageTest, ATokenRefusedAgainAfterTheRefreshEndsUnauthenticated) {
    server.acceptOnly({QStringLiteral("never")});
    Recorder recorder;
    const UploadSnapshot last = put(randomBytes(1000), recorder);
    ASSERT_EQ(last.state, UploadState::Error);
    EXPECT_EQ(last.error->code, ErrorCode::Unauthenticated);
    EXPECT_EQ(tokens.refreshes, 1);
}

// The second chunk is answered 503 and nothing of it is kept, so after one query its offset
// appears twice in the list. Queries themselves are not listed as offsets. Three exact chunks also
// show that no empty request follows the last one.
TEST_F(HostedStorageTest, AServerErrorIsAskedAboutAndTheUploadGoesOnFromTheSession) {
    server.failUploadRequest(2, 503);
    Recorder recorder;
    const QByteArray bytes = randomBytes(3 * kChunk);
    ASSERT_EQ(put(bytes, recorder).state, UploadState::Success);
    EXPECT_EQ(server.queries(), 1);
    EXPECT_EQ(server.uploadOffsets(), (QList<qint64>{0, kChunk, kChunk, 2 * kChunk}));
    EXPECT_EQ(server.object(ref().path())->sha256,
              QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
}

struct RefusalCase {
    const char* name;
    int status;
    ErrorCode code;
    // Text the error message must contain: the service's own code, or the bare HTTP status for the
    // 400 case.
    const char* serviceCode;
    int queries; // the session asked for its size before giving up
};

class RefusedUploadTest : public HostedStorageTest,
                          public ::testing::WithParamInterface<RefusalCase> {};

// Request 2 is refused for good. Unlike a 401, which leads to a token refresh, or a 503, which is
// retried, these statuses end the task.
TEST_P(RefusedUploadTest, EndsWithItsCodeAndAMessageNamingIt) {
    server.failUploadRequest(2, GetParam().status);
    Recorder recorder;
    const UploadSnapshot last = put(randomBytes(3 * kChunk), recorder);
    ASSERT_EQ(last.state, UploadState::Error);
    EXPECT_EQ(last.error->code, GetParam().code);
    EXPECT_TRUE(last.error->message.contains(QString::fromLatin1(GetParam().serviceCode)))
        << last.error->message.toStdString();
    EXPECT_GE(last.bytesTransferred, kChunk) << "the first chunk went through";
    // Upper bound rather than an exact value: part of the refused second chunk may already have
    // been counted as sent.
    EXPECT_LE(last.bytesTransferred, 2 * kChunk);
    EXPECT_EQ(server.queries(), GetParam().queries);
    EXPECT_EQ(server.objectCount(), 0);
    // Waited for, not checked at once, because the session may still be open on the server when
    // the task reports its end.
    EXPECT_TRUE(waitFor([&] { return server.openSessions() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    Statuses,
    RefusedUploadTest,
    ::testing::Values(
        // A 400 to a chunk: the client asks the session once; it agrees.
        RefusalCase{"BadRequest", 400, ErrorCode::InvalidArgument, "HTTP 400", 1},
        RefusalCase{"QuotaExceeded", 402, ErrorCode::ResourceExhausted, "quota-exceeded", 0},
        RefusalCase{"Unauthorized", 403, ErrorCode::PermissionDenied, "unauthorized", 0},
        RefusalCase{"NotFound", 404, ErrorCode::NotFound, "object-not-found", 0}),
    [](const auto& param) { return std::string(param.param.name); });

// Forty chunks keep the upload running long enough to be cancelled midway. Waiting for more than
// two chunks of progress makes sure a session exists that has to be dropped.
TEST_F(HostedStorageTest, CancelLeavesNoObjectAndDropsTheSession) {
    Recorder recorder;
    auto task = storage->putData(ref(), randomBytes(40 * kChunk), {});
    recorder.watch(*task);
    ASSERT_TRUE(waitFor([&] {
        // `last` reads the back of the vector, so the empty check must come first.
        return !recorder.snapshots.empty() && recorder.last().bytesTransferred > 2 * kChunk;
    }));
    task->cancel();
    ASSERT_TRUE(waitFor([&] { return recorder.ended; }));
    ASSERT_EQ(recorder.last().state, UploadState::Error);
    EXPECT_EQ(recorder.last().error->code, ErrorCode::Cancelled);
    // The task ends on the client before the server has necessarily heard of it, hence a second
    // wait. Only after it do the checks on sessions and objects mean anything.
    EXPECT_TRUE(waitFor([&] { return server.cancelledSessions() == 1; }));
    EXPECT_EQ(server.openSessions(), 0);
    EXPECT_EQ(server.objectCount(), 0);
}

TEST_F(HostedStorageTest, DestroyingTheStorageCancelsItsUploads) {
    Recorder recorder;
    auto task = storage->putData(ref(), randomBytes(40 * kChunk), {});
    recorder.watch(*task);
    ASSERT_TRUE(waitFor(
        [&] { return !recorder.snapshots.empty() && recorder.last().bytesTransferred > 0; }));
    // The test still owns the task, which outlives its storage and must yet report its end. The
    // network manager belongs to the fixture, so the session can still be dropped after this.
    // `ref` must not be called from here on, as it goes through `storage`.
    storage.reset();
    ASSERT_TRUE(waitFor([&] { return recorder.ended; }));
    EXPECT_EQ(recorder.last().error->code, ErrorCode::Cancelled);
    EXPECT_TRUE(waitFor([&] { return server.cancelledSessions() == 1; }));
    EXPECT_EQ(server.objectCount(), 0);
}

TEST_F(HostedStorageTest, TheDownloadUrlUsesTheFirstTokenAndMetadataComesFromTheService) {
    const QString path = QStringLiteral("users/u1/uploads/my take 1.mp3");
    Recorder recorder;
    ASSERT_EQ(put(randomBytes(1234), recorder, path).state, UploadState::Success);
    const QString tokensField =
        server.object(path)->metadata.value(QStringLiteral("downloadTokens")).toString();
    // The field holds a comma-separated list; the URL has to carry its first entry.
    const QString first = tokensField.split(QLatin1Char(',')).front();
    // The object path is a single URL segment, so its slashes become %2F and its spaces %20. The
    // comparisons use FullyEncoded, as other forms of toString may decode some of these.
    const QString expected =
        server.baseUrl().toString() + QStringLiteral("/b/") + kBucket +
        QStringLiteral("/o/users%2Fu1%2Fuploads%2Fmy%20take%201.mp3?alt=media&token=") + first;

    const Result<QUrl> cached =
        wait<QUrl>([&](QObject* c, auto cb) { storage->downloadUrl(ref(path), c, cb); });
    ASSERT_TRUE(cached.ok());
    EXPECT_EQ(cached->toString(QUrl::FullyEncoded), expected);

    // A storage that did not upload it asks the service.
    HostedObjectStorage other(config(), tokens, &network);
    const Result<QUrl> fetched =
        wait<QUrl>([&](QObject* c, auto cb) { other.downloadUrl(ref(path), c, cb); });
    ASSERT_TRUE(fetched.ok()) << fetched.error().toString().toStdString();
    EXPECT_EQ(fetched->toString(QUrl::FullyEncoded), expected);

    const Result<ObjectMetadata> metadata =
        wait<ObjectMetadata>([&](QObject* c, auto cb) { other.getMetadata(ref(path), c, cb); });
    ASSERT_TRUE(metadata.ok());
    EXPECT_EQ(metadata->path, path);
    EXPECT_EQ(metadata->size, 1234);
    EXPECT_EQ(metadata->contentType, std::optional<QString>(QStringLiteral("audio/mpeg")));

    const Result<QUrl> missing = wait<QUrl>([&](QObject* c, auto cb) {
        other.downloadUrl(ref(QStringLiteral("users/u1/none.mp3")), c, cb);
    });
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
}

// The download URL is all a player or the waveform needs: no header, and
// ranges for seeking. Another token is refused.
TEST_F(HostedStorageTest, TheDownloadUrlServesTheObjectWithoutAHeaderAndInRanges) {
    const QByteArray bytes = randomBytes(300'000);
    Recorder recorder;
    ASSERT_EQ(put(bytes, recorder).state, UploadState::Success);
    const Result<QUrl> url =
        wait<QUrl>([&](QObject* c, auto cb) { storage->downloadUrl(ref(), c, cb); });
    ASSERT_TRUE(url.ok());

    struct Case {
        const char* range;
        int status;
        QByteArray body;
    };
    const Case cases[] = {{"", 200, bytes},
                          {"bytes=100000-", 206, bytes.mid(100'000)},
                          {"bytes=10-19", 206, bytes.mid(10, 10)},
                          {"bytes=-5", 206, bytes.right(5)},
                          {"bytes=300000-", 416, {}}};
    for (const Case& c : cases) {
        const auto [status, body] = get(*url, c.range);
        EXPECT_EQ(status, c.status) << c.range;
        EXPECT_EQ(body, c.body) << c.range;
    }
    for (const auto& download : server.downloads())
        EXPECT_FALSE(download.withHeader);

    QUrl wrong = *url;
    QUrlQuery query(wrong);
    // Removed before the other is added, since addQueryItem appends and would leave the right
    // token in place. The query is a copy, so it takes effect only through setQuery; alt=media
    // stays as it was.
    query.removeQueryItem(QStringLiteral("token"));
    query.addQueryItem(QStringLiteral("token"), QStringLiteral("not-its-token"));
    wrong.setQuery(query);
    EXPECT_EQ(get(wrong).first, 403);
}

// The refusal arrives through the task as an error snapshot, like a failure of the service would,
// yet the request count shows that the server was never contacted. The code is PermissionDenied,
// not the Unauthenticated of a refused token.
TEST_F(HostedStorageTest, NobodySignedInIsRefused) {
    tokens.signedIn = false;
    Recorder recorder;
    const UploadSnapshot last = put(randomBytes(100), recorder);
    ASSERT_EQ(last.state, UploadState::Error);
    EXPECT_EQ(last.error->code, ErrorCode::PermissionDenied);
    EXPECT_EQ(server.requestCount(), 0);
}

struct PathCase {
    const char* name;
    QString path;
};

class HostilePathTest : public HostedStorageTest, public ::testing::WithParamInterface<PathCase> {};

// Calls `reference` directly because the fixture's `ref` takes the value without looking at the
// error. Paths are judged when the reference is made, so a bad one never yields something to
// upload to.
TEST_P(HostilePathTest, IsRefusedBeforeAnyRequest) {
    const Result<StorageReference> reference = storage->reference(GetParam().path);
    ASSERT_FALSE(reference.ok());
    EXPECT_EQ(reference.error().code, ErrorCode::InvalidArgument);
}

// If it were resolved, the DotDot path would lead from the folder of u1 into that of u2.
INSTANTIATE_TEST_SUITE_P(
    Paths,
    HostilePathTest,
    ::testing::Values(PathCase{"Empty", QString()},
                      PathCase{"Absolute", QStringLiteral("/users/u1/a.mp3")},
                      PathCase{"DotDot", QStringLiteral("users/u1/../u2/a.mp3")},
                      PathCase{"EmptySegment", QStringLiteral("users//a.mp3")},
                      PathCase{"Backslash", QStringLiteral("users\\u1\\a.mp3")},
                      PathCase{"ControlCharacter", QStringLiteral("users/u1/a\n.mp3")},
                      PathCase{"TooLong", QString(1025, QLatin1Char('a'))}),
    [](const auto& param) { return std::string(param.param.name); });

// Names the hosted API must carry as one encoded segment and get back intact.
TEST_F(HostedStorageTest, UnusualButValidNamesRoundTrip) {
    // Unencoded, ? and # would cut the path short. The %25 and %2F here are literal characters of
    // the name: %2F must travel as %252F, or it would come back as a slash.
    const QStringList paths{QStringLiteral("users/u1/a?b#c&d=e.mp3"),
                            QStringLiteral("users/u1/100%25 ü+.mp3"),
                            QStringLiteral("users/u1/%2F.mp3")};
    for (const QString& path : paths) {
        // A new recorder for each path: `ended` stays true once set, so a reused one would let
        // `put` return before the next upload is done.
        Recorder recorder;
        ASSERT_EQ(put(randomBytes(10), recorder, path).state, UploadState::Success)
            << path.toStdString();
        EXPECT_TRUE(server.object(path).has_value()) << path.toStdString();
        // This instance did not upload the object, so the path compared below does not come from
        // anything it remembered of the put.
        HostedObjectStorage other(config(), tokens, &network);
        const Result<ObjectMetadata> metadata =
            wait<ObjectMetadata>([&](QObject* c, auto cb) { other.getMetadata(ref(path), c, cb); });
        ASSERT_TRUE(metadata.ok()) << path.toStdString();
        EXPECT_EQ(metadata->path, path);
    }
}

} // namespace
} // namespace tc::hosted
