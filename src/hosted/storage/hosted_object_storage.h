#pragma once

#include "core/storage/object_storage.h"
#include "hosted/config/hosted_config.h"
#include "hosted/net/token_source.h"
#include "hosted/storage/resumable_upload_task.h"
#include "hosted/storage/storage_wire.h"

#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

#include <memory>

namespace tc::hosted {

// The object storage in the hosted bucket (HostedConfig::storageBucket) over
// the storage service's v0 REST API, as the signed-in user (the token
// source's token in "Authorization: Firebase <token>"; the service's rules
// decide access).
//
// Puts use the resumable protocol in chunks (ResumableUploadTask): a dropped
// connection or a 5xx resumes from what the session received, with bounded,
// jittered retries; a put that ends in Error (cancelled included) leaves no
// object: the session drops what it has, and an object the service stored
// as the put was given up is deleted. A put succeeds only with the object's
// download token known. Failures: 401 again after a token refresh
// unauthenticated, 402 resource-exhausted (quota-exceeded), 403
// permission-denied (unauthorized), 404 not-found (object-not-found); nobody
// signed in permission-denied.
//
// downloadUrl and getMetadata read the object's metadata (GET on the
// object's address); the download URL is the object's address with
// "?alt=media&token=<first download token>", which anyone holding it may read
// without a header. The metadata of a completed put is kept, so the download
// URL of a fresh upload needs no request.
//
// Threading and lifetime as ObjectStorage: destroying the storage ends its
// running tasks in Error (cancelled) and drops their sessions, except the
// sessions a journal keeps for later (HostedStorageOptions::
// sessionJournalPath), and waits up to cleanupAtEndMs for the requests that
// drop sessions or delete objects, so quitting does not cut them off.
class HostedObjectStorage final : public ObjectStorage {
public:
    // network: used when given (it must outlive the storage), else one of
    // the storage's own. tokens must outlive the storage.
    HostedObjectStorage(HostedConfig config,
                        TokenSource& tokens,
                        QNetworkAccessManager* network,
                        HostedStorageOptions options = {});
    ~HostedObjectStorage() override;

    std::unique_ptr<UploadTask> putFile(const StorageReference& reference,
                                        const QString& localFilePath,
                                        const SettableMetadata& metadata) override;
    std::unique_ptr<UploadTask> putData(const StorageReference& reference,
                                        const QByteArray& data,
                                        const SettableMetadata& metadata) override;
    void downloadUrl(const StorageReference& reference,
                     QObject* context,
                     Callback<QUrl> callback) override;
    void getMetadata(const StorageReference& reference,
                     QObject* context,
                     Callback<ObjectMetadata> callback) override;

private:
    std::unique_ptr<UploadTask> track(std::unique_ptr<ResumableUploadTask> task);
    // The object's metadata from the service; one token refresh after a 401.
    void fetch(const StorageReference& reference,
               bool refreshed,
               std::function<void(Result<StoredObject>)> done);

    HostedConfig m_config;
    TokenSource& m_tokens;
    HostedStorageOptions m_options;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    QNetworkAccessManager* m_network;
    SteadyClock m_steadyClock;
    QThreadPool m_readers; // reads and hashes chunks off this thread
    std::unique_ptr<UploadSessionJournal> m_journal;
    std::unique_ptr<UploadEnvironment> m_environment;
    QHash<QString, StoredObject> m_completed; // by path
    QList<QPointer<ResumableUploadTask>> m_tasks;
    // Context of the storage's own requests: they die with it.
    QObject m_self;
};

} // namespace tc::hosted
