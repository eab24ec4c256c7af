// An upload's source answers a read or a hashing job on its context's
// thread, and not at all once the context is gone, whenever that happens
// (an upload cancelled while its next chunk is being read).

#include "hosted/storage/upload_source.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace tc::hosted {
namespace {

// A pool of one thread that a test holds busy until it lets go, so that a
// job queued behind it ends after the test has destroyed its context.
class HeldPool {
public:
    HeldPool() {
        pool.setMaxThreadCount(1);
        pool.start([this] { release.acquire(); });
    }
    ~HeldPool() {
        letGo();
        pool.waitForDone();
    }
    void letGo() {
        if (!released) {
            release.release();
            released = true;
        }
    }
    QThreadPool pool;

private:
    QSemaphore release;
    bool released = false;
};

enum class Job { Read, Hash };

class UploadSourceContextTest : public ::testing::TestWithParam<Job> {};

TEST_P(UploadSourceContextTest, NothingAnswersAContextDestroyedWhileTheJobRan) {
    HeldPool held;
    UploadSource source(QString(), QByteArray(1024, 'x'), held.pool);
    auto context = std::make_unique<QObject>();
    bool answered = false;
    if (GetParam() == Job::Read)
        source.read(
            0, 512, context.get(), [&](const std::optional<QByteArray>&) { answered = true; });
    else
        source.hashUpTo(512, context.get(), [&](bool) { answered = true; });
    context.reset();
    held.letGo();
    held.pool.waitForDone();
    QTest::qWait(50);
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

TEST_P(UploadSourceContextTest, ALiveContextGetsItsAnswer) {
    HeldPool held;
    UploadSource source(QString(), QByteArray(1024, 'x'), held.pool);
    QObject context;
    bool answered = false;
    if (GetParam() == Job::Read)
        source.read(0, 512, &context, [&](const std::optional<QByteArray>& bytes) {
            answered = bytes && bytes->size() == 512;
        });
    else
        source.hashUpTo(512, &context, [&](bool hashed) { answered = hashed; });
    held.letGo();
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, UploadSourceContextTest, ::testing::Values(Job::Read, Job::Hash), [](const auto& param) {
        return param.param == Job::Read ? std::string("Read") : std::string("Hash");
    });

} // namespace
} // namespace tc::hosted
