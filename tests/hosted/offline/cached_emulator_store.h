/*
 * Passes reads, watches and commits to a cache that sits on top of an emulator store, first giving
 * both layers the same user id. The two status queries and the accessors skip that step, so they
 * see the user set by the last forwarded call or by the constructor.
 */
#pragma once

#include "hosted/offline/cached_document_store.h"
#include "store/emulator_store.h"

#include <memory>

namespace tc::testing {

// The hosted store on the emulators with its cache on this machine in
// folder, following whoever uid() names at each call (the cache is per
// user), as the app wires it.
class CachedEmulatorStore : public DocumentStore {
public:
    CachedEmulatorStore(const EmulatorEnv& env,
                        const QString& folder,
                        std::function<std::optional<QString>()> uid,
                        hosted::offline::CachedDocumentStore::Options options = {})
        : m_uid(uid),
          m_remote(env, uid),
          m_cached(m_remote.hosted(),
                   folder,
                   QStringLiteral("projects/%1/databases/(default)").arg(env.projectId),
                   options) {
        // Without this, a status query made before the first read or commit would run with no user
        // set here.
        follow();
    }

    void
    getDocument(const DocumentReference& r, QObject* c, Callback<DocumentSnapshot> cb) override {
        follow();
        m_cached.getDocument(r, c, std::move(cb));
    }
    Subscription
    watchDocument(const DocumentReference& r, QObject* c, Callback<DocumentSnapshot> cb) override {
        follow();
        return m_cached.watchDocument(r, c, std::move(cb));
    }
    void runQuery(const Query& q, QObject* c, Callback<QuerySnapshot> cb) override {
        follow();
        m_cached.runQuery(q, c, std::move(cb));
    }
    Subscription watchQuery(const Query& q, QObject* c, Callback<QuerySnapshot> cb) override {
        follow();
        return m_cached.watchQuery(q, c, std::move(cb));
    }
    void commit(WriteBatch batch, QObject* c, StatusCallback cb) override {
        follow();
        m_cached.commit(std::move(batch), c, std::move(cb));
    }
    // Const, so it cannot call follow(): after a change of user it still asks the cache as last
    // set.
    bool isLive() const override { return m_cached.isLive(); }
    int pendingWriteCount() const override { return m_cached.pendingWriteCount(); }

    hosted::offline::CachedDocumentStore& cached() { return m_cached; }
    EmulatorStore& remote() { return m_remote; }

private:
    void follow() {
        // An empty function is not called, as that would throw; it and a nullopt both give an
        // empty uid.
        const QString uid = m_uid ? m_uid().value_or(QString()) : QString();
        m_remote.hosted().setSignedInUser(uid);
        m_cached.setSignedInUser(uid);
    }

    std::function<std::optional<QString>()> m_uid;
    // Declared before m_cached, which is constructed from its hosted() store and destroyed first.
    EmulatorStore m_remote;
    hosted::offline::CachedDocumentStore m_cached;
};

} // namespace tc::testing
