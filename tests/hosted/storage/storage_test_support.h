#pragma once

// What the hosted storage tests share: a HostedObjectStorage on the loopback
// storage server with small chunks, retry pauses that pass on a fake clock
// (at once, in real time), and a recorder of an upload's snapshots.

#include "hosted/storage/hosted_object_storage.h"
#include "support/fixed_token_source.h"
#include "support/loopback_storage_server.h"
#include "support/store/store_harness.h"

#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace tc::hosted {
namespace storage_test {

using testing::FixedTokenSource;
using testing::LoopbackStorageServer;
using testing::waitFor;

inline constexpr qint64 kChunk = qint64{1} << 20; // small chunks: many requests per upload
inline const QString kBucket = QStringLiteral("demo-test.appspot.com");

inline QByteArray randomBytes(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(42);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Everything one task delivered.
struct Recorder {
    std::vector<UploadSnapshot> snapshots;
    bool ended = false;
    void watch(UploadTask& task) {
        QObject::connect(&task, &UploadTask::snapshotChanged, [this](const UploadSnapshot& s) {
            snapshots.push_back(s);
        });
        QObject::connect(&task, &UploadTask::ended, [this] { ended = true; });
    }
    const UploadSnapshot& last() const { return snapshots.back(); }
};

// A steady clock that moves only when told.
class FakeClock : public SteadyClock {
public:
    qint64 nowMs() const override { return now; }
    qint64 now = 1000;
};

class HostedStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        storage = std::make_unique<HostedObjectStorage>(config(), tokens, &network, options());
    }

    // The bucket on the server.
    HostedConfig config() const {
        HostedConfig config;
        config.backend = BackendKind::Hosted;
        config.storageBucket = kBucket;
        config.storageBaseUrl = server.baseUrl();
        return config;
    }
    // kChunk, and pauses (the usual 0.5 s doubling up to 30 s) that move
    // the fake clock and are over at once; each is recorded, and
    // `afterPause` runs after each.
    HostedStorageOptions options() {
        HostedStorageOptions options;
        options.chunkSize = kChunk;
        options.clock = &clock;
        options.pause = [this](int ms, QObject* receiver, std::function<void()> then) {
            clock.now += ms;
            pauses.push_back(ms);
            if (afterPause)
                afterPause();
            QTimer::singleShot(0, receiver, std::move(then));
        };
        return options;
    }

    StorageReference ref(const QString& path = QStringLiteral("users/u1/uploads/1_0.mp3")) {
        return storage->reference(path).value();
    }

    // Puts the bytes, waits for the end and answers the final snapshot.
    UploadSnapshot put(const QByteArray& bytes,
                       Recorder& recorder,
                       const QString& path = QStringLiteral("users/u1/uploads/1_0.mp3"),
                       int timeoutMs = 60000) {
        auto task =
            storage->putData(ref(path), bytes, SettableMetadata{QStringLiteral("audio/mpeg")});
        recorder.watch(*task);
        EXPECT_TRUE(waitFor([&] { return recorder.ended; }, timeoutMs));
        return recorder.snapshots.empty() ? UploadSnapshot{} : recorder.last();
    }

    template <typename T>
    Result<T> wait(std::function<void(QObject*, ObjectStorage::Callback<T>)> call) {
        std::optional<Result<T>> answer;
        call(&context, [&](Result<T> r) { answer = std::move(r); });
        EXPECT_TRUE(waitFor([&] { return answer.has_value(); }));
        return answer.value_or(Error{ErrorCode::Unknown, QStringLiteral("no answer")});
    }

    // A plain GET of `url` (no Authorization header), with a Range when
    // given: the status and the body.
    std::pair<int, QByteArray> get(const QUrl& url, const QByteArray& range = {}) {
        QNetworkRequest request(url);
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        EXPECT_TRUE(waitFor([&] { return reply->isFinished(); }));
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                reply->readAll()};
    }

    FakeClock clock;
    std::vector<int> pauses;
    std::function<void()> afterPause;
    LoopbackStorageServer server{kBucket};
    FixedTokenSource tokens;
    QNetworkAccessManager network;
    std::unique_ptr<HostedObjectStorage> storage;
    QObject context;
};

} // namespace storage_test
} // namespace tc::hosted
