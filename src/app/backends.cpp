#include "backends.h"

#include "core/app/service_locator.h"
#include "core/search/lk_algolia_manager.h"
#include "core/search/search_index_writer.h"
#include "core/storage/uploaded_track.h"
#include "core/store/database_file.h"
#include "upload/system_file_picker.h"
#include "upload/upload_services.h"
#include "waveform/waveform_service.h"

#include <QDir>
#include <QObject>

void Backends::SignedInUid::set(std::optional<QString> value) {
    const std::lock_guard lock(mutex);
    uid = std::move(value);
}

std::optional<QString> Backends::SignedInUid::get() {
    const std::lock_guard lock(mutex);
    return uid;
}

tc::Result<std::unique_ptr<Backends>> Backends::open(const tc::AppPaths& paths,
                                                     const BackendOptions& options) {
    auto config = tc::hosted::HostedConfig::load(paths.configDir);
    if (!config)
        return config.error();
    if (config->backend == tc::hosted::BackendKind::Embedded)
        return openEmbedded(paths, options);
    return tc::Error{tc::ErrorCode::Unimplemented,
                     QStringLiteral("The hosted backends are not available in this build (%1 chooses "
                                    "\"backend\": \"hosted\").")
                         .arg(config->file)};
}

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
    auto identity = tc::EmbeddedIdentityService::open(std::move(identityOptions));
    if (!identity) {
        return identity.error();
    }
    backends->m_identity = std::move(identity).value();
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

    auto search =
        tc::EmbeddedSearchService::open(database, [uid = backends->m_uid] { return uid->get(); });
    if (!search) {
        return search.error();
    }
    backends->m_search = std::move(search).value();
    backends->finishOpening(nullptr);
    return backends;
}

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
        if (record.hasStorageDownloadUrl())
            tc::ui::WaveformService::instance().request(record.storageDownloadUrl());
        create(record, origin, std::move(done));
    };
    uploads->picker = std::make_shared<tc::ui::SystemFilePicker>();
    tc::ServiceLocator::instance().remove<tc::ui::UploadServices>();
    tc::ServiceLocator::instance().add(uploads);
    m_uploads = uploads;
}

Backends::~Backends() {
    if (tc::ServiceLocator::instance().find<tc::ui::UploadServices>() == m_uploads.get()) {
        tc::ServiceLocator::instance().remove<tc::ui::UploadServices>();
    }
    m_uploads.reset();
    if (tc::FirebaseAuthManager::instance() == m_auth.get()) {
        tc::FirebaseAuthManager::setInstance(nullptr);
    }
    m_auth.reset();
    if (tc::LKAlgoliaManager::instance().searchService() == m_search.get()) {
        tc::LKAlgoliaManager::instance().setSearchService(nullptr);
    }
    m_search.reset();
    // Cancels the uploads still running; their track creation finds no store.
    m_objectStorage.reset();
    m_store.reset();
    m_identity.reset();
}
