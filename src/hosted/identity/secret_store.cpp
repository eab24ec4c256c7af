/*
 * Keeps one secret either in a private file or in the system keychain with that file as the
 * fallback. The keychain store runs each operation as an asynchronous job and then calls the file
 * store, whose file work happens at once but whose answer is queued to the context's event loop.
 * Reading asks the file first and the keychain second, so a successful keychain write has to
 * remove the file. Answers are dropped once the context object is gone.
 */
#include "secret_store.h"

#include "core/auth/session_file.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <qt6keychain/keychain.h>

namespace tc::hosted {

namespace {

Q_LOGGING_CATEGORY(lcSecrets, "tunecrate.hosted.secrets")

template <typename T>
void answer(QObject* context, std::function<void(Result<T>)> done, Result<T> result) {
    // An empty callback is allowed here: the file work is already done by now, and only the answer
    // is skipped.
    if (!done)
        return;
    QPointer<QObject> guard(context);
    // Queued even when the result is known, so a caller never sees its callback run before its own
    // call has returned.
    QMetaObject::invokeMethod(
        context,
        [guard, done = std::move(done), result = std::move(result)]() {
            if (guard)
                done(result);
        },
        Qt::QueuedConnection);
}

class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(QString path) : m_file(std::move(path)) {}

    void read(QObject* context, Callback<std::optional<QByteArray>> done) override {
        // Read first, then look for the reason: a missing file is a successful answer without a
        // secret, while a file that exists but may not be read is an error, so the caller does not
        // take it for a signed-out state.
        std::optional<QByteArray> secret = m_file.read();
        // A file that is there but cannot be read is not "no session".
        const QFileInfo info(m_file.path());
        if (!secret && info.exists() && !info.isReadable()) {
            // The type is spelled out because template deduction does not look through the
            // conversion from Error to Result.
            answer<std::optional<QByteArray>>(
                context,
                std::move(done),
                Error{
                    ErrorCode::Unavailable,
                    QStringLiteral("The saved session in %1 cannot be read.").arg(m_file.path())});
            return;
        }
        answer<std::optional<QByteArray>>(context, std::move(done), std::move(secret));
    }
    void write(const QByteArray& secret, QObject* context, Callback<Done> done) override {
        // The write itself runs while the arguments are evaluated, before this call returns; only
        // its outcome is delivered later.
        answer<Done>(
            context,
            std::move(done),
            m_file.write(secret)
                ? Result<Done>(Done{})
                : Result<Done>(Error{
                      ErrorCode::Unavailable,
                      QStringLiteral("The session cannot be saved in %1.").arg(m_file.path())}));
    }
    void remove(QObject* context, Callback<Done> done) override {
        answer<Done>(
            context,
            std::move(done),
            m_file.remove()
                ? Result<Done>(Done{})
                : Result<Done>(Error{ErrorCode::Unavailable,
                                     QStringLiteral("The saved session in %1 cannot be removed.")
                                         .arg(m_file.path())}));
    }
    QString describe() const override { return QStringLiteral("file ") + m_file.path(); }

private:
    SessionFile m_file;
};

class KeychainSecretStore final : public SecretStore {
public:
    KeychainSecretStore(QString service, QString key, const QString& fallbackPath)
        : m_service(std::move(service)),
          m_key(std::move(key)),
          m_fallback(fallbackPath) {}

    // Unlike write and remove, this needs a callable done, since it is invoked here directly and
    // not through the file store's check for an empty one.
    void read(QObject* context, Callback<std::optional<QByteArray>> done) override {
        // A secret left in the file (written while the keychain was away)
        // is the newest one: the keychain's copy is removed whenever the
        // file is written.
        m_fallback.read(context, [this, context, done](Result<std::optional<QByteArray>> fromFile) {
            if (fromFile.ok() && fromFile.value()) {
                done(fromFile);
                return;
            }
            auto* job = new QKeychain::ReadPasswordJob(m_service);
            // The job deletes itself after it has finished, so nothing here owns it, and it is
            // still valid inside the finished handler.
            job->setAutoDelete(true);
            job->setKey(m_key);
            // The job may outlive the context, so the handler checks again before it calls back.
            QPointer<QObject> guard(context);
            QObject::connect(job, &QKeychain::Job::finished, job, [guard, done, job, fromFile]() {
                if (!guard)
                    return;
                if (job->error() == QKeychain::NoError) {
                    // A readable keychain entry wins even if the file gave an error; that error
                    // matters only when the keychain has no entry.
                    done(std::optional<QByteArray>(job->binaryData()));
                } else if (job->error() == QKeychain::EntryNotFound) {
                    done(fromFile); // none, or the file's own trouble
                } else {
                    // Locked, no Secret Service yet, D-Bus away: the secret
                    // may well be there. Not the same as none.
                    qCInfo(lcSecrets) << "keychain unavailable for reading:" << job->errorString();
                    done(Error{ErrorCode::Unavailable,
                               QStringLiteral("The system keychain cannot be read (%1).")
                                   .arg(job->errorString())});
                }
            });
            // Started only after the handler is connected, so the finished signal cannot be
            // missed.
            job->start();
        });
    }

    void write(const QByteArray& secret, QObject* context, Callback<Done> done) override {
        auto* job = new QKeychain::WritePasswordJob(m_service);
        job->setAutoDelete(true);
        job->setKey(m_key);
        job->setBinaryData(secret);
        // The context has to live until the job finishes for the file step to run, and the store
        // too, because the handler uses m_fallback.
        QPointer<QObject> guard(context);
        QObject::connect(job, &QKeychain::Job::finished, job, [this, guard, done, job, secret]() {
            if (!guard)
                return;
            if (job->error() == QKeychain::NoError) {
                // A file left from an earlier fallback would hide the new secret, as reading
                // prefers the file. The caller gets the result of this removal, so it can hear a
                // failure although the keychain took the secret.
                m_fallback.remove(guard, done);
                return;
            }
            qCInfo(lcSecrets)
                << "keychain unavailable, the session goes to the private file instead:"
                << job->errorString();
            // From here on reading finds this secret in the file before it asks the keychain,
            // until a later keychain write succeeds and removes the file.
            m_fallback.write(secret, guard, done);
        });
        job->start();
    }

    void remove(QObject* context, Callback<Done> done) override {
        auto* job = new QKeychain::DeletePasswordJob(m_service);
        job->setAutoDelete(true);
        job->setKey(m_key);
        QPointer<QObject> guard(context);
        // The job's error is not looked at, since an absent entry is also reported as one; done
        // hears only how the removal of the file went.
        QObject::connect(job, &QKeychain::Job::finished, job, [this, guard, done]() {
            // Whatever the keychain said, the file goes too: sign-out leaves
            // no secret anywhere this store can reach.
            if (guard)
                m_fallback.remove(guard, done);
        });
        job->start();
    }

    QString describe() const override {
        return QStringLiteral("system keychain, else ") + m_fallback.describe();
    }

private:
    // Service and key together name the keychain entry; read, write and remove must use the same
    // pair to reach the same secret.
    QString m_service;
    QString m_key;
    FileSecretStore m_fallback;
};

} // namespace

std::unique_ptr<SecretStore> makeFileSecretStore(const QString& path) {
    return std::make_unique<FileSecretStore>(path);
}

// The caller owns the store. Changing service, key or fallbackPath between runs means that a
// secret saved earlier is no longer found.
std::unique_ptr<SecretStore>
makeKeychainSecretStore(const QString& service, const QString& key, const QString& fallbackPath) {
    return std::make_unique<KeychainSecretStore>(service, key, fallbackPath);
}

} // namespace tc::hosted
