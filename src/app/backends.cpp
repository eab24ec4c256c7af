/*
 * Opens one set of services, embedded or hosted as the configuration says, and takes it down
 * again. Both ways of opening fill the same base-class members and end in finishOpening(), which
 * builds the sign-in and upload layers on them and publishes them through process-wide singletons.
 * Sign-in changes travel by the authStateChanged signal: the embedded services read the uid
 * through the shared, locked m_uid, while the hosted ones are told of each change. Many of these
 * objects hold plain references or pointers to one another, so the destructor releases users
 * before what they use.
 */
#include "backends.h"

#include "core/app/service_locator.h"
#include "core/search/lk_algolia_manager.h"
#include "core/search/search_index_writer.h"
#include "core/storage/uploaded_track.h"
#include "core/store/database_file.h"
#include "hosted/identity/google_desktop_sign_in.h"
#include "hosted/identity/hosted_identity_service.h"
#include "hosted/offline/cached_document_store.h"
#include "hosted/search/hosted_search_service.h"
#include "hosted/storage/hosted_object_storage.h"
#include "hosted/store/hosted_document_store.h"
#include "hosted/store/listen_stream.h"
#include "snackbar/snack_bar_controller.h"
#include "upload/system_file_picker.h"
#include "upload/upload_services.h"
#include "waveform/waveform_service.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QObject>

#include <utility>

void Backends::SignedInUid::set(std::optional<QString> value) {
    const std::lock_guard lock(mutex);
    uid = std::move(value);
}

// Returns a copy made under the lock, so the caller keeps a stable value even if set() replaces
// the uid right afterwards.
std::optional<QString> Backends::SignedInUid::get() {
    const std::lock_guard lock(mutex);
    return uid;
}

// A configuration that does not load ends here with its own error, with no fallback to embedded.
// Any kind other than Embedded takes the hosted path.
tc::Result<std::unique_ptr<Backends>> Backends::open(const tc::AppPaths& paths,
                                                     const BackendOptions& options) {
    auto config = tc::hosted::HostedConfig::load(paths.configDir);
    if (!config)
        return config.error();
    if (config->backend == tc::hosted::BackendKind::Embedded)
        return openEmbedded(paths, options);
    return openHosted(paths, *config, options);
}

tc::Result<std::unique_ptr<Backends>> Backends::openHosted(const tc::AppPaths& paths,
                                                           const tc::hosted::HostedConfig& config,
                                                           const BackendOptions& options) {
    // The folder must exist before canonicalPath() is asked below: Qt returns an empty string for
    // a missing path, and the keychain key would then no longer tell folders apart. This is also
    // the one step here that can return an error.
    if (const tc::Status made = paths.ensureExists(); !made)
        return made.error();
    const QDir data(paths.dataDir);
    std::unique_ptr<Backends> backends(new Backends());
    backends->m_startupWarnings = config.warnings();
    // The const view keeps the range-for from detaching the implicitly shared list.
    for (const QString& warning : std::as_const(backends->m_startupWarnings))
        qWarning().noquote() << "tunecrate: warning:" << warning;

    // One keychain entry per project and data folder, so two folders (or two
    // projects) never share a session.
    const QString key =
        QStringLiteral("refresh-token %1 %2").arg(config.projectId, data.canonicalPath());
    // With project "demo" and folder /home/ann/data the key reads "refresh-token demo
    // /home/ann/data". The canonical path resolves symbolic links, so one folder reached by two
    // routes keeps one entry.
    auto identity = std::make_unique<tc::hosted::HostedIdentityService>(
        config,
        tc::hosted::makeKeychainSecretStore(
            QStringLiteral("Tunecrate"), key, data.filePath(QStringLiteral("hosted-session"))),
        data.filePath(QStringLiteral("hosted-user.json")));
    // Both are taken before the unique_ptr is moved. The move hands over ownership but leaves the
    // object where it is, so they stay valid as long as m_identity holds it.
    tc::hosted::TokenSource& tokens = *identity;
    tc::IdentityService* identityService = identity.get();
    backends->m_identity = std::move(identity);

    backends->m_network = std::make_unique<QNetworkAccessManager>();
    backends->m_clock = std::make_unique<tc::hosted::SteadyClock>();
    backends->m_listen = std::make_unique<tc::hosted::ListenStream>(config, tokens, options.listen);
    // Built on the stream by reference, so the destructor drops the targets before the stream.
    backends->m_listenTargets =
        std::make_unique<tc::hosted::ListenStreamTargets>(*backends->m_listen);
    auto store = std::make_shared<tc::hosted::HostedDocumentStore>(
        config, tokens, *backends->m_network, backends->m_listenTargets.get());
    // An upload the app quits in the middle of goes on when the same file is
    // uploaded again.
    tc::hosted::HostedStorageOptions storageOptions;
    storageOptions.sessionJournalPath = data.filePath(QStringLiteral("hosted-uploads.json"));
    store->setRetryPolicy(options.storeRetries);
    // A write that finally fails says so in the snack bar.
    store->setMessageSink(&tc::ui::SnackBarController::instance());
    // What the app reads and writes: the signed-in user's copy on this
    // machine (<data dir>/hosted-cache/), with the service behind it.
    auto cached = std::make_shared<tc::hosted::offline::CachedDocumentStore>(
        *store, data.filePath(QStringLiteral("hosted-cache")), config.databaseName());
    cached->setMessageSink(&tc::ui::SnackBarController::instance());
    // The live stream, the store's retries and the cache follow the
    // signed-in user; connected before the screens are, so they know first.
    const auto followUser = [listen = backends->m_listen.get(),
                             weakStore = std::weak_ptr<tc::hosted::HostedDocumentStore>(store),
                             weakCache = std::weak_ptr<tc::hosted::offline::CachedDocumentStore>(
                                 cached)](const std::optional<tc::AuthUser>& user) {
        // Signed out is passed on as a null QString, so the three receivers see an empty uid.
        const QString uid = user ? user->uid : QString();
        listen->setSignedInUser(uid);
        // The stores are held weakly because this closure lives on in the connection below: a
        // shared pointer would keep them alive after the destructor has reset its own.
        if (const auto hosted = weakStore.lock())
            hosted->setSignedInUser(uid);
        if (const auto cache = weakCache.lock())
            cache->setSignedInUser(uid);
    };
    // The signal reports only later changes, so a user already signed in at opening has to be
    // passed on by hand.
    followUser(identityService->currentUser());
    // With the stream as context object the connection ends when the stream is destroyed, so the
    // raw listen pointer in the closure is never used after that.
    QObject::connect(identityService,
                     &tc::IdentityService::authStateChanged,
                     backends->m_listen.get(),
                     followUser);
    // The cache was given this store by reference and does not share its ownership, so it is kept
    // in a member of its own for as long as the cache needs it.
    backends->m_hostedStore = std::move(store);
    backends->m_store = std::move(cached);
    backends->m_objectStorage = std::make_shared<tc::hosted::HostedObjectStorage>(
        config, tokens, backends->m_network.get(), storageOptions);
    backends->m_waveformSources.remoteBases = {tc::hosted::objectsUrl(config)};
    backends->m_waveformSources.maxDownloadBytes = config.storageMaxFileBytes;
    // Both conditions must hold: a configured key without the single-user setting is ignored here,
    // and each user gets their own.
    if (config.singleUserInstallation && !config.searchApiKey.isEmpty()) {
        backends->m_searchKeys =
            std::make_unique<tc::hosted::ConfiguredSearchKey>(config.searchApiKey);
    } else {
        // Each user searches with a key of their own, fetched at sign-in.
        auto keys = std::make_unique<tc::hosted::UserSearchKeys>(
            config, tokens, *backends->m_network, *backends->m_clock);
        // Kept because keys is moved into m_searchKeys below. The object is also the connection's
        // context, so the connection goes with it.
        tc::hosted::UserSearchKeys* userKeys = keys.get();
        QObject::connect(backends->m_identity.get(),
                         &tc::IdentityService::authStateChanged,
                         userKeys,
                         [userKeys](const std::optional<tc::AuthUser>& user) {
                             // Signed out is an empty optional here, unlike the empty string
                             // followUser passes.
                             userKeys->userChanged(user ? std::optional(user->uid) : std::nullopt);
                         });
        if (const auto user = backends->m_identity->currentUser())
            userKeys->userChanged(user->uid);
        backends->m_searchKeys = std::move(keys);
    }
    backends->m_search = std::make_unique<tc::hosted::HostedSearchService>(
        config, *backends->m_searchKeys, backends->m_network.get(), *backends->m_clock);
    backends->m_google = std::make_unique<tc::hosted::GoogleDesktopSignIn>(
        config, [](const QUrl& url) { return QDesktopServices::openUrl(url); });
    // Comes last: finishOpening() dereferences the identity and the store, and hands out the
    // search service and the object storage.
    backends->finishOpening(backends->m_google.get());
    return backends;
}

// Each service that fails to open returns its error at once. The half-filled Backends is then
// destroyed by its unique_ptr, so the destructor has to cope with members that are still null.
tc::Result<std::unique_ptr<Backends>> Backends::openEmbedded(const tc::AppPaths& paths,
                                                             const BackendOptions& options) {
    if (const tc::Status made = paths.ensureExists(); !made) {
        return made.error();
    }
    const QDir data(paths.dataDir);
    const QString database = data.filePath(QStringLiteral("tunecrate.db"));
    // The one check of the shared file, before anything opens it for
    // writing: a file that is not ours, or is newer, keeps its bytes and its
    // journal mode.
    if (const tc::Status usable = tc::database_file::check(
            database, QStringLiteral("start with --data-dir pointing to another folder"));
        !usable) {
        return usable.error();
    }
    std::unique_ptr<Backends> backends(new Backends());

    tc::EmbeddedIdentityOptions identityOptions;
    identityOptions.databasePath = database;
    identityOptions.sessionFilePath = data.filePath(QStringLiteral("session"));
    identityOptions.hashParams = options.hashParams;
    identityOptions.prepareAtOpen = false; // startBackgroundWork()
    auto identity = tc::EmbeddedIdentityService::open(std::move(identityOptions));
    if (!identity) {
        return identity.error();
    }
    // The pointer is taken while the concrete type is at hand, since m_identity is only an
    // IdentityService. It stays good because the same Backends owns both the service and this
    // closure.
    backends->m_backgroundWork = [service = identity.value().get()] { service->prepare(); };
    backends->m_identity = std::move(identity).value();
    // Seeds the uid before the store, the object storage and the search open, so a restored
    // session counts from their first call.
    if (const auto user = backends->m_identity->currentUser()) {
        backends->m_uid->set(user->uid);
    }
    QObject::connect(backends->m_identity.get(),
                     &tc::IdentityService::authStateChanged,
                     backends->m_identity.get(),
                     [uid = backends->m_uid](const std::optional<tc::AuthUser>& user) {
                         uid->set(user ? std::optional(user->uid) : std::nullopt);
                     });

    tc::EmbeddedDocumentStore::Options storeOptions;
    storeOptions.commitObservers = {std::make_shared<tc::searchindex::SearchIndexWriter>()};
    // The store gets a function instead of a fixed uid, so a change of user reaches it without
    // reopening. Capturing the shared pointer keeps the holder alive for as long as the closure
    // exists.
    auto store = tc::EmbeddedDocumentStore::open(
        database, [uid = backends->m_uid] { return uid->get(); }, std::move(storeOptions));
    if (!store) {
        return store.error();
    }
    backends->m_store = std::move(store).value();

    auto objects = tc::EmbeddedObjectStorage::open(data.filePath(QStringLiteral("storage")),
                                                   [uid = backends->m_uid] { return uid->get(); });
    if (!objects) {
        return objects.error();
    }
    backends->m_objectStorage = std::move(objects).value();
    // Must name the same folder as the object storage opened above, or the waveform could not read
    // the uploaded files.
    backends->m_waveformSources.localFolders = {data.filePath(QStringLiteral("storage"))};

    auto search =
        tc::EmbeddedSearchService::open(database, [uid = backends->m_uid] { return uid->get(); });
    if (!search) {
        return search.error();
    }
    backends->m_search = std::move(search).value();
    // No Google client exists for embedded accounts, so the sign-in layer gets null.
    backends->finishOpening(nullptr);
    return backends;
}

// Needs m_identity, m_store, m_objectStorage and m_search to be set. The google pointer is not
// owned here, so its object must outlive m_auth.
void Backends::finishOpening(tc::GoogleSignInClient* google) {
    tc::LKAlgoliaManager::instance().setSearchService(m_search.get());

    m_auth = std::make_unique<tc::FirebaseAuthManager>(*m_identity, *m_store, google);
    tc::FirebaseAuthManager::setInstance(m_auth.get());

    auto uploads = std::make_shared<tc::ui::UploadServices>();
    uploads->storage = m_objectStorage;
    // A finished upload becomes a track, and its waveform is analysed at once
    // (its row finds it ready).
    uploads->completionHandler = [create = tc::trackCreationHandler(m_store)](
                                     const tc::UploadedFileStruct& record,
                                     const tc::UploadOrigin& origin,
                                     std::function<void(tc::Status)> done) {
        // A record without a download URL skips the waveform but still goes to create() below.
        if (record.hasStorageDownloadUrl()) {
            // Uploaded from this machine: its row reads the local file.
            auto& waveforms = tc::ui::WaveformService::instance();
            const QString uid = origin.owner.uid();
            waveforms.rememberUpload(uid, record.storageDownloadUrl(), record.filePath());
            waveforms.request(waveforms.sourceFor(
                record.storageDownloadUrl(), record.filePath(), QStringLiteral("users/") + uid));
        }
        // Runs for each finished upload. The done callback is handed on and not called here, so
        // reporting the result is left to the track creation.
        create(record, origin, std::move(done));
    };
    uploads->picker = std::make_shared<tc::ui::SystemFilePicker>();
    // Each picked file's audio is looked up among the user's tracks first.
    uploads->duplicateCheck = tc::duplicateCheckFor(m_store);
    // Clears an earlier registration first, so the services of the latest opened backends are the
    // ones found.
    tc::ServiceLocator::instance().remove<tc::ui::UploadServices>();
    tc::ServiceLocator::instance().add(uploads);
    m_uploads = uploads;
}

// The work is taken out of the member before it runs, so even a call from within it finds nothing
// left. Hosted backends never set any, and the call does nothing.
void Backends::startBackgroundWork() {
    if (const auto work = std::exchange(m_backgroundWork, nullptr))
        work();
}

// Each global registration is withdrawn only if it still points at this object's service, so
// closing these backends leaves newer ones registered. m_network and m_clock are not reset here:
// they go with the members after this body, once the services using them have been released.
Backends::~Backends() {
    if (tc::ServiceLocator::instance().find<tc::ui::UploadServices>() == m_uploads.get()) {
        tc::ServiceLocator::instance().remove<tc::ui::UploadServices>();
    }
    // UploadServices shares ownership of the object storage, so it has to let go before the reset
    // of m_objectStorage below can destroy it.
    m_uploads.reset();
    if (tc::FirebaseAuthManager::instance() == m_auth.get()) {
        tc::FirebaseAuthManager::setInstance(nullptr);
    }
    // Goes before the store, the Google client and the identity service, which it was given by
    // reference or pointer.
    m_auth.reset();
    if (tc::LKAlgoliaManager::instance().searchService() == m_search.get()) {
        tc::LKAlgoliaManager::instance().setSearchService(nullptr);
    }
    // The hosted search reads its key from m_searchKeys, so it goes first.
    m_search.reset();
    m_searchKeys.reset();
    // Cancels the uploads still running; their track creation finds no store.
    m_objectStorage.reset();
    // The cache goes before the hosted store behind it, and that store before the listen targets
    // it points to.
    m_store.reset();
    m_hostedStore.reset();
    m_listenTargets.reset();
    m_listen.reset();
    m_google.reset();
    // Last of the resets, since the hosted services take their tokens from it and m_auth refers to
    // it.
    m_identity.reset();
}
