/*
 * Builds a complete hosted store against the Firestore emulator and forwards each DocumentStore
 * call to it unchanged. One config and one token source serve both the live stream and the store,
 * so listens and requests go to the same project and host under the same user.
 */
#pragma once

#include "hosted/store/hosted_document_store.h"
#include "hosted/store/listen_stream.h"
#include "hosted/store/listen_targets.h"
#include "support/emulator_users.h"

#include <memory>

namespace tc::testing {

// The hosted store with the network, token source and live stream it needs.
class EmulatorStore : public DocumentStore {
public:
    // Must also work with empty hosts in env: the case table's factory builds a store even then,
    // before the case skips.
    EmulatorStore(const EmulatorEnv& env, std::function<std::optional<QString>()> uid)
        : m_tokens(env, std::move(uid)) {
        hosted::HostedConfig config;
        config.backend = hosted::BackendKind::Hosted;
        config.projectId = env.projectId;
        config.firestoreEmulatorHost = env.firestoreHost;
        m_listen = std::make_unique<hosted::ListenStream>(config, m_tokens);
        m_targets = std::make_unique<hosted::ListenStreamTargets>(*m_listen);
        // The store gets a plain pointer; m_targets keeps ownership, so it has to outlive m_store.
        m_store = std::make_unique<hosted::HostedDocumentStore>(
            config, m_tokens, m_network, m_targets.get());
    }

    void
    getDocument(const DocumentReference& r, QObject* c, Callback<DocumentSnapshot> cb) override {
        m_store->getDocument(r, c, std::move(cb));
    }
    Subscription
    watchDocument(const DocumentReference& r, QObject* c, Callback<DocumentSnapshot> cb) override {
        return m_store->watchDocument(r, c, std::move(cb));
    }
    void runQuery(const Query& q, QObject* c, Callback<QuerySnapshot> cb) override {
        m_store->runQuery(q, c, std::move(cb));
    }
    Subscription watchQuery(const Query& q, QObject* c, Callback<QuerySnapshot> cb) override {
        return m_store->watchQuery(q, c, std::move(cb));
    }
    void commit(WriteBatch batch, QObject* c, StatusCallback cb) override {
        m_store->commit(std::move(batch), c, std::move(cb));
    }

    EmulatorUserTokens& tokens() { return m_tokens; }
    hosted::HostedDocumentStore& hosted() { return *m_store; }

private:
    // Order matters: members are destroyed in reverse, so the store goes first, then the targets,
    // the stream, and last the tokens and network they were given.
    QNetworkAccessManager m_network;
    EmulatorUserTokens m_tokens;
    std::unique_ptr<hosted::ListenStream> m_listen;
    std::unique_ptr<hosted::ListenTargets> m_targets;
    std::unique_ptr<hosted::HostedDocumentStore> m_store;
};

} // namespace tc::testing
