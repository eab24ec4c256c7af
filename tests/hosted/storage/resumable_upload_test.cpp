// The resumable put at its edges: token refreshes.

#include "storage_test_support.h"

namespace tc::hosted {
namespace {

using namespace storage_test;
using testing::waitFor;

class ResumableUploadTest : public HostedStorageTest {};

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

} // namespace
} // namespace tc::hosted
