#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tc::hosted {

// An upload session of a local file that did not finish: what it takes to
// go on with it after the app was closed.
struct KeptUploadSession {
    QUrl session;
    QString objectPath; // the object the session stores
    QString filePath;   // the local file, absolute
    qint64 size = 0;    // the file's size and time of last change then
    qint64 modifiedMs = 0;
    QString contentType;
    qint64 startedAtMs = 0; // ms since the epoch
};

// The upload sessions of local files that are under way or were left
// unfinished (the app was closed, or the upload's view went away), kept in
// one JSON file (0600, replaced atomically) so that uploading the same file
// again, unchanged, goes on with its session instead of starting over; the
// object then keeps the path its session was opened for.
//
// A session is found only for the same file (path, size, time of last
// change), content type and folder of the object (users/<uid>/uploads: the
// same user), and only on the storage's own origin (a file edited to point a
// session elsewhere is ignored). The service forgets an unfinished session
// after about a week; older ones are dropped here after six days. A session
// in use by a running upload is not handed out twice.
class UploadSessionJournal {
public:
    // `objectsBase`: the storage's objects URL, whose origin sessions must
    // share. `nowMs`: the wall clock (ms since the epoch).
    UploadSessionJournal(QString path, QUrl objectsBase, std::function<qint64()> nowMs = {});

    static constexpr qint64 kKeptForMs = 6LL * 24 * 3600 * 1000;

    // A kept session for this upload, now in use; none when there is none.
    std::optional<KeptUploadSession> take(const QString& filePath,
                                          qint64 size,
                                          qint64 modifiedMs,
                                          const QString& contentType,
                                          const QString& objectFolder);
    // Keeps a session that was just opened (in use).
    void keep(const KeptUploadSession& session);
    // The upload stopped without finishing: the session stays for later.
    void release(const QUrl& session);
    // The session finished, failed or was cancelled.
    void forget(const QUrl& session);

    QList<KeptUploadSession> sessions() const { return m_sessions; }

private:
    void load();
    void save() const;

    QString m_path;
    QUrl m_base;
    std::function<qint64()> m_now;
    QList<KeptUploadSession> m_sessions;
    QSet<QString> m_inUse; // session URLs
};

// Whether two URLs share scheme, host and port (the default port counted).
bool sameOrigin(const QUrl& a, const QUrl& b);

} // namespace tc::hosted
