#pragma once

#include "core/app/app_paths.h"
#include "core/auth/embedded_identity_service.h"
#include "core/auth/firebase_auth_manager.h"
#include "core/search/embedded_search_service.h"
#include "core/storage/embedded_object_storage.h"
#include "core/store/embedded_document_store.h"
#include "core/values/error.h"
#include "hosted/config/hosted_config.h"
#include "hosted/net/backoff.h"
#include "hosted/store/listen_options.h"
#include "hosted/search/search_key_source.h"
#include "hosted/store/listen_targets.h"
#include "hosted/store/store_retry.h"
#include "waveform/waveform_sources.h"

#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tc::ui {
struct UploadServices;
}

struct BackendOptions {
    // Argon2id cost of new passwords; tests pass a cheap one.
    tc::PasswordHashParams hashParams = tc::PasswordHashParams::production();
    // Hosted: how the document store retries and its live stream reconnects;
    // tests pass quick ones.
    tc::hosted::StoreRetryPolicy storeRetries;
    tc::hosted::ListenOptions listen;
};

// The services the app runs on, opened in dependency order and closed in the
// reverse order. By default every service is embedded: accounts, documents
// and the search index share <data dir>/tunecrate.db, the session token lives
// in <data dir>/session, uploaded files under <data dir>/storage. The store keeps the search index
// inside each of its commits, so a search always sees the latest writes.
//
// Opening first makes the data folder the user's alone (0700) and checks the
// shared file once, reading only (database_file.h): a file that is not a
// Tunecrate database, is damaged or comes from a newer version is refused
// before any service writes to it, with a message that names it and says
// what to do. The services then make their files 0600.
//
// While open, the backends register the upload views' services
// (tc::ui::UploadServices: the object storage, the track creation for each
// finished upload, the system file picker) in the ServiceLocator.
class Backends {
public:
    // The backends the configuration file chooses (hosted::HostedConfig):
    // embedded unless it says "hosted". A hosted configuration with a
    // missing or inconsistent setting is refused with a message naming it.
    static tc::Result<std::unique_ptr<Backends>> open(const tc::AppPaths& paths,
                                                      const BackendOptions& options = {});
    static tc::Result<std::unique_ptr<Backends>> openEmbedded(const tc::AppPaths& paths,
                                                              const BackendOptions& options = {});
    // The hosted services as configured. The session is kept in the system
    // keychain (else <data dir>/hosted-session, 0600) and the signed-in
    // user's profile in <data dir>/hosted-user.json.
    static tc::Result<std::unique_ptr<Backends>> openHosted(const tc::AppPaths& paths,
                                                            const tc::hosted::HostedConfig& config,
                                                            const BackendOptions& options = {});
    ~Backends();

    tc::IdentityService& identity() { return *m_identity; }
    tc::DocumentStore& store() { return *m_store; }
    // The store for work that may outlive the backends (a running upload's
    // track creation): empty once they are closed.
    std::weak_ptr<tc::DocumentStore> weakStore() const { return m_store; }
    tc::ObjectStorage& objectStorage() { return *m_objectStorage; }
    tc::SearchService& search() { return *m_search; }
    tc::FirebaseAuthManager& auth() { return *m_auth; }
    // What the configuration makes worth telling the user at start (an
    // emulator reached without TLS off this computer); already logged.
    const QStringList& startupWarnings() const { return m_startupWarnings; }
    // Where the waveform may read audio: the object storage's own files
    // (the app shell adds the configured download prefix and file proxy).
    const tc::ui::WaveformSources& waveformSources() const { return m_waveformSources; }

    // Starts what the services prepare in the background and the first frame
    // does not need (the app calls it once its window has shown a frame):
    // the embedded identity service's dummy password hash. Later calls do
    // nothing.
    void startBackgroundWork();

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
    QStringList m_startupWarnings;
    tc::ui::WaveformSources m_waveformSources;
    // Registers the upload views' services and the search client, and
    // makes the sign-in layer; shared by both kinds of backends.
    void finishOpening(tc::GoogleSignInClient* google);

    // Hosted only: what the hosted services share (the identity service is
    // their token source and outlives them).
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<tc::hosted::SteadyClock> m_clock;
    // The key each search sends: the signed-in user's own, from the
    // deployment (or a single-user installation's configured key).
    std::unique_ptr<tc::hosted::SearchKeySource> m_searchKeys;
    std::unique_ptr<tc::hosted::ListenStream> m_listen;
    std::unique_ptr<tc::hosted::ListenTargets> m_listenTargets;
    std::unique_ptr<tc::GoogleSignInClient> m_google;

    std::unique_ptr<tc::IdentityService> m_identity;
    // What startBackgroundWork() runs; empty once run.
    std::function<void()> m_backgroundWork;
    std::shared_ptr<tc::DocumentStore> m_store;
    // Hosted only: the service behind m_store's cache on this machine.
    std::shared_ptr<tc::DocumentStore> m_hostedStore;
    std::shared_ptr<tc::ObjectStorage> m_objectStorage;
    std::shared_ptr<tc::ui::UploadServices> m_uploads;
    std::unique_ptr<tc::SearchService> m_search;
    std::unique_ptr<tc::FirebaseAuthManager> m_auth;
};
