#include "single_instance.h"

#include "window_activation.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <unistd.h>
#include <utility>

namespace {

const QByteArray kActivateVerb = QByteArrayLiteral("activate");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");
// A request line is short; anything longer is not a request of ours.
constexpr qint64 kMaxLine = 512;
constexpr int kSilentPeerMs = 5000;
// Unix socket paths hold at most 107 bytes; beyond this the temporary folder
// is used instead of the runtime folder.
constexpr qsizetype kMaxSocketPath = 100;

// An activation token (xdg-activation) as the desktop hands it over: a short
// run of printable characters without spaces.
bool isPlausibleToken(const QByteArray& token) {
    return token.size() <= 256 &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 127; });
}

// "activate" or "activate <token>"; the token, or nothing when the line is
// not a request.
std::optional<QByteArray> parseRequest(QByteArray line) {
    if (!line.endsWith('\n'))
        return std::nullopt;
    line.chop(1);
    if (line == kActivateVerb)
        return QByteArray();
    if (!line.startsWith(kActivateVerb + ' '))
        return std::nullopt;
    QByteArray token = line.mid(kActivateVerb.size() + 1);
    if (token.isEmpty() || !isPlausibleToken(token))
        return std::nullopt;
    return token;
}

// Asks the folder's primary to come to the front, with the launcher's
// activation token if there is one (a Wayland compositor moves the focus only
// with it). The primary may hold the lock and not listen yet (it listens right
// after locking), so connecting is retried until the deadline; a primary still
// starting answers once its event loop runs.
tc::Status askPrimaryToActivate(const QString& serverName, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(serverName);
        if (socket.waitForConnected(static_cast<int>(qMax<qint64>(deadline.remainingTime(), 0))))
            break;
        if (deadline.hasExpired())
            return tc::Error{tc::ErrorCode::Unavailable,
                             QStringLiteral("Tunecrate is already running on this data folder "
                                            "but does not answer (%1)")
                                 .arg(socket.errorString())};
        socket.abort();
        QThread::msleep(50);
    }
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    socket.write(isPlausibleToken(token) && !token.isEmpty() ? kActivateVerb + ' ' + token + '\n'
                                                             : kActivateVerb + '\n');
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() < kMaxLine) {
        if (!socket.bytesAvailable() &&
            !socket.waitForReadyRead(static_cast<int>(qMax<qint64>(deadline.remainingTime(), 0))))
            break;
        answer += socket.read(kMaxLine - answer.size());
    }
    if (answer != kAnswer)
        return tc::Error{tc::ErrorCode::Unavailable,
                         QStringLiteral("Tunecrate is already running on this data folder but "
                                        "did not take the request to show its window")};
    return tc::Done{};
}

} // namespace

SingleInstance::SingleInstance(const QString& dataDir)
    : m_lock(lockFilePath(dataDir)),
      m_serverName(serverName(dataDir)) {
    // Staleness by age is off: a holder that has run for days still holds.
    // A lock whose process is gone (or whose process id now belongs to another
    // program) is stale; a live holder also keeps a native lock on the file,
    // so its lock is never removed by another process.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

tc::Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const QString& dataDir,
                                                                  int answerTimeoutMs) {
    std::unique_ptr<SingleInstance> instance(new SingleInstance(dataDir));
    if (instance->m_lock.tryLock(0)) {
        // Without the socket the folder is still this process's alone; only a
        // later start cannot bring the window forward (it says so and exits).
        if (auto listening = instance->listen(); !listening)
            qWarning().noquote() << listening.error().message;
        return instance;
    }
    if (instance->m_lock.error() != QLockFile::LockFailedError)
        return tc::Error{
            tc::ErrorCode::Unavailable,
            QStringLiteral("Cannot write the lock file %1").arg(lockFilePath(dataDir))};
    if (auto asked = askPrimaryToActivate(instance->m_serverName, answerTimeoutMs); !asked)
        return asked.error();
    return std::unique_ptr<SingleInstance>();
}

QString SingleInstance::serverName(const QString& dataDir) {
    const QFileInfo info(dataDir);
    const QString path =
        info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(static_cast<qulonglong>(::getuid())));
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(path.toUtf8());
    const QString name =
        QStringLiteral("tunecrate-") + QString::fromLatin1(hash.result().toHex().left(32));

    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtimeDir) && QFileInfo(runtimeDir).isDir()) {
        const QString inRuntime = QDir::cleanPath(runtimeDir) + QLatin1Char('/') + name;
        if (inRuntime.size() <= kMaxSocketPath)
            return inRuntime;
    }
    return name;
}

QString SingleInstance::lockFilePath(const QString& dataDir) {
    return QDir(dataDir).filePath(QStringLiteral("tunecrate.lock"));
}

tc::Status SingleInstance::listen() {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock means no live primary uses the name: a socket file
    // still there is a crashed run's.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName))
        return tc::Error{tc::ErrorCode::Unavailable,
                         QStringLiteral("Cannot open the local socket %1: %2")
                             .arg(m_serverName, m_server->errorString())};
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return tc::Done{};
}

void SingleInstance::serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that says nothing is not kept.
    QTimer::singleShot(kSilentPeerMs, socket, &QLocalSocket::abort);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxLine)
                socket->abort();
            return;
        }
        if (const auto token = parseRequest(socket->readLine(kMaxLine + 1))) {
            activate(*token);
            socket->write(kAnswer);
            socket->flush();
        }
        socket->disconnectFromServer();
    });
}

void SingleInstance::setWindow(QWindow* window) {
    m_window = window;
    if (m_window && std::exchange(m_activationPending, false))
        activate(std::exchange(m_pendingToken, {}));
}

void SingleInstance::activate(const QByteArray& token) {
    if (!m_window) {
        m_activationPending = true;
        if (!token.isEmpty())
            m_pendingToken = token;
        return;
    }
    bringWindowToFront(*m_window, token);
}
