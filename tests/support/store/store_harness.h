#pragma once

#include "core/store/document_store.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tc::testing {

// Runs the event loop until pred() holds or timeoutMs passes; true if it held.
bool waitFor(const std::function<bool()>& pred, int timeoutMs = 5000);

// The paths of a result's documents, in order.
QStringList pathsOf(const QuerySnapshot& snapshot);

// Everything one live stream delivered, in order.
template <typename T> struct LiveRecorder {
    std::vector<Result<T>> deliveries;
    Subscription subscription;
    size_t count() const { return deliveries.size(); }
    const Result<T>& last() const { return deliveries.back(); }
};

// Synchronous access to a DocumentStore for tests: each call waits for its
// callback. The signed-in user is whatever signIn/signOut last set; the store
// under test reads it through uidProvider().
class StoreHarness {
public:
    StoreHarness();
    ~StoreHarness();

    void attach(DocumentStore* store, int quietMs) {
        m_store = store;
        m_quietMs = quietMs;
    }
    DocumentStore& store() { return *m_store; }
    QObject* context() { return m_context.get(); }

    std::function<std::optional<QString>()> uidProvider();
    void signIn(const QString& uid) { m_uid = uid; }
    void signOut() { m_uid.reset(); }
    const std::optional<QString>& uid() const { return m_uid; }

    Status commit(WriteBatch batch);
    Status set(const DocumentReference& reference, ValueMap data);
    Status update(const DocumentReference& reference, ValueMap data);
    Result<DocumentSnapshot> get(const DocumentReference& reference);
    Result<QuerySnapshot> query(const Query& query);
    // The paths the query returns; a failure gives ["<error: code>"] so that
    // a comparison shows it.
    QStringList paths(const Query& query);

    std::unique_ptr<LiveRecorder<QuerySnapshot>> watch(const Query& query);
    std::unique_ptr<LiveRecorder<DocumentSnapshot>> watch(const DocumentReference& reference);

    // Waits until every delivery caused by earlier calls has arrived: a round
    // trip through the store, then quietMs of quiet for stores whose streams
    // run on their own.
    void settle();

private:
    DocumentStore* m_store = nullptr;
    int m_quietMs = 0;
    std::unique_ptr<QObject> m_context;
    std::optional<QString> m_uid;
};

} // namespace tc::testing
