#pragma once

#include "core/app/app_paths.h"
#include "core/auth/embedded_identity_service.h"
#include "core/auth/firebase_auth_manager.h"
#include "core/store/embedded_document_store.h"
#include "core/values/error.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

// The services the app runs on, opened in dependency order and closed in the
// reverse order. By default every service is embedded: accounts and documents
// share <data dir>/tunecrate.db, the session token lives in <data dir>/session.
class Backends {
public:
    static tc::Result<std::unique_ptr<Backends>> openEmbedded(const tc::AppPaths& paths);
    ~Backends();

    tc::IdentityService& identity() { return *m_identity; }
    tc::DocumentStore& store() { return *m_store; }
    tc::FirebaseAuthManager& auth() { return *m_auth; }

private:
    Backends() = default;

    // The signed-in uid as the store's worker thread reads it; written on the
    // UI thread whenever the identity service reports a change.
    struct SignedInUid {
        std::mutex mutex;
        std::optional<QString> uid;
        void set(std::optional<QString> value);
        std::optional<QString> get();
    };

    std::shared_ptr<SignedInUid> m_uid = std::make_shared<SignedInUid>();
    std::unique_ptr<tc::EmbeddedIdentityService> m_identity;
    std::unique_ptr<tc::EmbeddedDocumentStore> m_store;
    std::unique_ptr<tc::FirebaseAuthManager> m_auth;
};
