/*
 * Turns the store's callback interface into blocking calls by running the Qt event loop until the
 * callback has filled a local result. Reads, queries and commits pass through await(), which rests
 * on waitFor(); set() and update() are batches of one write. The watch() calls record deliveries
 * as they come and settle before they return. attach() must have supplied a store before any of
 * these is called.
 */
#include "support/store/store_harness.h"

#include "core/values/error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace tc::testing {

// The condition is tested before the clock, so one that already holds returns true without running
// the event loop, and one that comes true during the last round of events still counts.
bool waitFor(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    // A ticking timer keeps WaitForMoreEvents from sleeping past the deadline.
    QTimer ticker;
    ticker.start(5);
    while (!pred()) {
        if (elapsed.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QStringList pathsOf(const QuerySnapshot& snapshot) {
    QStringList paths;
    for (const DocumentSnapshot& doc : snapshot.documents) {
        paths << doc.reference.path();
    }
    return paths;
}

StoreHarness::StoreHarness() : m_context(std::make_unique<QObject>()) {}

StoreHarness::~StoreHarness() = default;

std::function<std::optional<QString>()> StoreHarness::uidProvider() {
    // The lambda reads m_uid at each call, so a later signIn() or signOut() takes effect without
    // making a new store. It holds this, so the harness must outlive the store that uses it.
    return [this] { return m_uid; };
}

namespace {

// T must be named by the caller, since it cannot be deduced from start. A callback that runs at
// once is fine: the result is then set before the wait begins. A timeout becomes an ordinary error
// result, so the test reports it instead of hanging.
template <typename T, typename Start> Result<T> await(Start&& start) {
    std::optional<Result<T>> result;
    start([&result](Result<T> r) { result.emplace(std::move(r)); });
    if (!waitFor([&] { return result.has_value(); })) {
        return Error{ErrorCode::Unknown, QStringLiteral("timed out waiting for the store")};
    }
    return std::move(*result);
}

} // namespace

Status StoreHarness::commit(WriteBatch batch) {
    return await<Done>([&](auto cb) { m_store->commit(std::move(batch), context(), cb); });
}

Status StoreHarness::set(const DocumentReference& reference, ValueMap data) {
    WriteBatch batch;
    batch.set(reference, std::move(data));
    return commit(std::move(batch));
}

Status StoreHarness::update(const DocumentReference& reference, ValueMap data) {
    WriteBatch batch;
    batch.update(reference, std::move(data));
    return commit(std::move(batch));
}

Result<DocumentSnapshot> StoreHarness::get(const DocumentReference& reference) {
    return await<DocumentSnapshot>(
        [&](auto cb) { m_store->getDocument(reference, context(), cb); });
}

Result<QuerySnapshot> StoreHarness::query(const Query& query) {
    return await<QuerySnapshot>([&](auto cb) { m_store->runQuery(query, context(), cb); });
}

QStringList StoreHarness::paths(const Query& q) {
    auto result = query(q);
    if (!result) {
        return {QStringLiteral("<error: %1>").arg(errorCodeName(result.error().code))};
    }
    return pathsOf(*result);
}

std::unique_ptr<LiveRecorder<QuerySnapshot>> StoreHarness::watch(const Query& query) {
    auto recorder = std::make_unique<LiveRecorder<QuerySnapshot>>();
    // The recorder is on the heap, so this pointer stays valid when the unique_ptr is handed to
    // the caller.
    auto* raw = recorder.get();
    recorder->subscription = m_store->watchQuery(query, context(), [raw](Result<QuerySnapshot> r) {
        raw->deliveries.push_back(std::move(r));
    });
    settle();
    return recorder;
}

std::unique_ptr<LiveRecorder<DocumentSnapshot>>
StoreHarness::watch(const DocumentReference& reference) {
    auto recorder = std::make_unique<LiveRecorder<DocumentSnapshot>>();
    auto* raw = recorder.get();
    recorder->subscription =
        m_store->watchDocument(reference, context(), [raw](Result<DocumentSnapshot> r) {
            raw->deliveries.push_back(std::move(r));
        });
    settle();
    return recorder;
}

// The probe's result is ignored, because only the round trip matters: a missing document or a
// refused read serves as well.
void StoreHarness::settle() {
    (void)get(DocumentReference(QStringLiteral("users/settle-probe")));
    if (m_quietMs > 0) {
        QElapsedTimer elapsed;
        elapsed.start();
        // The condition itself ends this wait, and the longer timeout is only a margin: with
        // m_quietMs at 200 it stops after about 200 ms, with a limit of 1200. Events run
        // meanwhile, so late deliveries are still recorded.
        waitFor([&] { return elapsed.elapsed() >= m_quietMs; }, m_quietMs + 1000);
    }
}

} // namespace tc::testing
