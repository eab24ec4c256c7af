#pragma once

#include "core/values/error.h"

#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QWindow;

// One running app per data folder.
//
// The process that holds `<data dir>/tunecrate.lock` (a QLockFile) is the
// folder's primary: only it opens the folder's data. It listens on a local
// socket named after the folder (serverName) for requests to bring its window
// to the front. A later start on the same folder finds the lock held, sends
// that request and exits; starts on other folders do not meet at all.
//
// A lock left by a process that no longer runs (a crash, a kill) is removed
// and taken over; so is the socket such a process leaves behind.
//
// Request protocol, one line each way: "activate\n" (or "activate <token>\n",
// with the newcomer's XDG_ACTIVATION_TOKEN) from the newcomer, "ok\n" from the
// primary once the request is taken (applied at once, or as soon as the
// window exists).
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // Claims `dataDir` (which must exist) for this process. Returns the primary's
    // handle, or null when another live process holds the folder: it has then
    // been asked to bring its window to the front, and this process should exit
    // with status 0 without touching the folder. Fails with Unavailable when the
    // lock file cannot be written or the holder does not answer within
    // `answerTimeoutMs`. A primary whose socket cannot be opened still runs
    // (with a warning): the lock alone keeps the data to one process.
    static tc::Result<std::unique_ptr<SingleInstance>> claim(const QString& dataDir,
                                                             int answerTimeoutMs = 10000);

    ~SingleInstance() override;

    // The window a request raises (the primary's main window). A request that
    // arrived before the window existed is applied now.
    void setWindow(QWindow* window);

    // The local server's name for `dataDir`: private to this user (a socket in
    // $XDG_RUNTIME_DIR when set; else in the temporary folder, owner-only) and
    // derived from the folder's canonical path, so one folder reached by two
    // spellings gives one name.
    static QString serverName(const QString& dataDir);

    // The lock file's path inside `dataDir`.
    static QString lockFilePath(const QString& dataDir);

private:
    explicit SingleInstance(const QString& dataDir);

    tc::Status listen();
    void serve(QLocalSocket* socket);
    // Raises the window; `token` is the requester's activation token, if any.
    void activate(const QByteArray& token);

    QLockFile m_lock;
    QString m_serverName;
    QLocalServer* m_server = nullptr;
    QPointer<QWindow> m_window;
    bool m_activationPending = false;
    QByteArray m_pendingToken;
};
