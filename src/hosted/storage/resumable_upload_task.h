#pragma once

#include "core/storage/object_storage.h"
#include "hosted/config/hosted_config.h"
#include "hosted/net/backoff.h"
#include "hosted/net/http_call.h"
#include "hosted/net/token_source.h"
#include "hosted/storage/storage_wire.h"
#include "hosted/storage/upload_sessions.h"
#include "hosted/storage/upload_source.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace tc::hosted {

struct HostedStorageOptions {
    // The most bytes per upload request. The storage rounds it down to whole
    // 256 KiB units (the protocol's unit for every chunk but the last), one
    // unit at least: 0 and anything below 512 KiB give 256 KiB.
    // A running upload holds two chunks in memory (the one on its way and
    // the next, read in advance), and all running uploads of the storage
    // share chunkBudget: with n of them, chunks are chunkBudget / (2 n),
    // rounded down to whole units, at most chunkSize and one unit at least.
    // One upload alone thus sends 32 MiB requests (each request's round trip
    // costs a few milliseconds even on a fast link: about 10 % of an 8 MiB
    // chunk's time on loopback, under 3 % of a 32 MiB one's), and a batch of
    // twenty files holds 64 MiB, not twenty times that. The chunk size also
    // bounds what a dropped connection sends again.
    qint64 chunkSize = qint64{32} << 20;
    qint64 chunkBudget = qint64{64} << 20;
    // An outage (no answer, 5xx, 408, 429 since the last request that got
    // through) is ridden out for this long before the upload fails with
    // unavailable; each attempt waits a jittered, doubling pause first.
    qint64 outageLimitMs = 15 * 60 * 1000;
    int retryInitialMs = 500;
    int retryMaxMs = 30000;
    // A request that makes no progress for this long is given up (then
    // retried as a dropped connection).
    int stallTimeoutMs = 60000;
    // Running snapshots: one when this many bytes went out since the last,
    // or this long passed (as the embedded storage).
    qint64 progressBytes = qint64{256} << 10;
    int progressIntervalMs = 100;
    // Where the sessions of unfinished file uploads are kept across runs
    // (UploadSessionJournal); empty: nowhere, and a put given up by its
    // owner or the storage's end drops its session.
    QString sessionJournalPath;
    // How long the storage's end waits for what is left to do on the
    // service (dropping sessions, deleting objects) before it lets go.
    int cleanupAtEndMs = 3000;
    // Tests: the clock that measures outages, and how a pause is waited
    // (by default a timer of that many ms).
    const SteadyClock* clock = nullptr;
    std::function<void(int ms, QObject* context, std::function<void()> then)> pause;
};

// What an upload needs of its storage; the storage outlives it or detaches
// it first.
struct UploadEnvironment {
    const HostedConfig& config;
    TokenSource& tokens;
    QNetworkAccessManager& network;
    const HostedStorageOptions& options;
    // The size of the next chunk an upload reads (HostedStorageOptions).
    std::function<qint64()> chunkSize;
    // Called with the path the upload was asked for and the final metadata
    // of every completed upload (a resumed session keeps its own path).
    std::function<void(const QString& requested, const StoredObject&)> completed;
    // Reads an object's metadata from the service (one token refresh after a
    // 401); `done` may run after the asking task is gone.
    std::function<void(const StorageReference&, std::function<void(Result<StoredObject>)> done)>
        lookUp;
    QThreadPool& readers;          // where chunks are read and hashed
    UploadSessionJournal* journal; // none without a journal path
    const SteadyClock& clock;
};

// One put over the resumable protocol:
//   start   POST <objects>?name=<path>, X-Goog-Upload-Command: start, the
//           length and type announced; the answer's X-Goog-Upload-URL is the
//           session.
//   upload  POST <session>, X-Goog-Upload-Command: upload (the last chunk
//           "upload, finalize"), X-Goog-Upload-Offset: where the chunk
//           starts; chunks of environment.chunkSize() at the time each
//           is read.
//   query   after a dropped connection or a 5xx (or a 400 to a chunk, in
//           case the session holds another size): X-Goog-Upload-Size-Received
//           says where to go on from (or the status says it is final).
//   cancel  on cancel() or a failure, so the service drops what it
//           received; also on destruction or the storage's end unless the
//           session is kept for later (below).
// Every request carries "Authorization: Firebase <token>"; a 401 forces one
// token refresh and the upload goes on. A second 401 before a chunk has been
// accepted since the refresh fails it (unauthenticated), whatever the
// queries in between answered. The session address must be on the storage's
// own origin (scheme, host, port): another one fails the upload before
// anything, the token least of all, goes there.
//
// An outage is ridden out for HostedStorageOptions::outageLimitMs (15 min),
// asking the session where it stands after each pause (0.5 s doubling up to
// 30 s); a request that gets through starts the count over. An upload whose
// session could not be started yet (the app is offline) waits without a
// limit and starts once the service answers.
//
// A file larger than the hosted storage_max_file_bytes is refused before
// any request. Chunks are read and hashed on a worker pool.
//
// The final answer's metadata must name the object and carry a download
// token (the download URL is made from it). When it does not (an answer
// that cannot be read), the object's metadata is asked for once; without a
// download token then, the upload fails (failed-precondition) and the
// object is removed. The object's size and MD5 must be the file's (as read
// for the upload): otherwise the upload fails (data-loss) and the object is
// removed, so a corrupt copy never becomes a track.
//
// With a session journal, a file upload's session is kept from its start to
// its end; an upload whose owner lets it go (destroys the task) or whose
// storage ends keeps it there unless its final chunk is out, and a later
// put of the same unchanged file (in this run or the next) goes on from
// what the session received, storing the object under the session's path.
//
// Nothing is left of an upload that ends in Error: a session that holds part
// of the object is cancelled; an object the service stored is deleted. When
// the final chunk has gone out whole and its answer is not in (cancel() while
// it is on its way, or after its connection dropped), the service may have
// stored the object: the answer (or the session's status) decides, after the
// cancelled snapshot, whether the object is deleted or the session dropped.
// Progress counts bytes handed to the network, never decreasing, even when a
// resume starts below them.
class ResumableUploadTask final : public UploadTask {
public:
    // data is uploaded unless filePath is set.
    ResumableUploadTask(StorageReference reference,
                        QString filePath,
                        QByteArray data,
                        SettableMetadata metadata,
                        UploadEnvironment* environment);
    ~ResumableUploadTask() override;

    void cancel() override;
    // The storage is going away: stop (keeping the session when it can be
    // resumed later), touch it no more.
    void detach();

private:
    enum class Step { Start, Upload, Query };
    enum class Ahead { None, Reading, Ready };

    void begin();
    void withToken(std::function<void()> send);
    void run(Step step);
    void sendStart();
    void sendChunk();
    void postChunk(QByteArray chunk);
    // Reads the chunk at `next` while the one before is on its way.
    void readAhead(qint64 next);
    void sendQuery();
    // Checks the stored object against the file, then completes or fails.
    void verify(const StoredObject& stored);
    QNetworkReply* post(const QUrl& url,
                        const QList<QPair<QByteArray, QByteArray>>& headers,
                        const QByteArray& body);
    void answered(Step step, QNetworkReply* reply, qint64 chunkLength);
    void failed(Step step, const HttpReply& reply);
    // The session is final: the object is stored.
    void finalAnswered(const QByteArray& metadataBody);
    void complete(const StoredObject& stored);
    void fail(Error error);
    // Stops; the session is dropped (or the object settled) unless `keep`
    // and it can be resumed later.
    void stop(bool keep);
    // What the session is stored as: the kept session's object, else the
    // reference's.
    QString objectPath() const;
    void progress(qint64 bytes, bool force);

    QString m_filePath;
    SettableMetadata m_metadata;
    UploadEnvironment* m_env;
    qint64 m_total = 0; // (before m_source: the bytes' size is read first)
    UploadSource m_source;
    qint64 m_offset = 0; // bytes the session holds
    qint64 m_reported = 0;
    QByteArray m_ahead; // the chunk at m_aheadOffset, read in advance
    qint64 m_aheadOffset = -1;
    Ahead m_aheadState = Ahead::None;
    bool m_sendWhenAhead = false; // the next chunk waits for the read in advance
    // The session is in the journal (a file upload with a journal).
    bool m_journaled = false;
    QString m_keptObjectPath; // a session resumed from the journal stores here
    KeptUploadSession m_keptEntry;
    QElapsedTimer m_sinceReport;
    QString m_token;
    bool m_refreshToken = false; // ask for a fresh token before the next request
    // A 401 forced a refresh and no chunk has been accepted since.
    bool m_refreshedAfter401 = false;
    QUrl m_session;
    QPointer<QNetworkReply> m_reply;
    // The reply of the final chunk, while it is on its way.
    QPointer<QNetworkReply> m_finalChunk;
    // A final chunk went out whole and no answer since said the session is
    // still active: the object may be stored.
    bool m_finalMaybeStored = false;
    bool m_objectStored = false; // a final answer came
    Backoff m_backoff;
    std::optional<qint64> m_outageSinceMs; // the first failure since progress
    // A chunk was refused with 400 and the session is being asked for its
    // size; the refusal ends the upload if the sizes agree.
    bool m_resyncing = false;
    std::optional<Error> m_refusal;
    bool m_stopped = false; // cancelled, failed, completed or detached
};

} // namespace tc::hosted
