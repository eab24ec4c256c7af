#include "hosted/storage/upload_source.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFuture>
#include <QFutureWatcher>
#include <QMutex>
#include <QPromise>

namespace tc::hosted {

namespace {

constexpr qint64 kHashBlock = qint64{4} << 20;

// Runs `work` on the pool and `done` with its result on the context's
// thread, unless the context is gone by then.
//
// The answer goes through a watcher that the context owns, not through
// QFuture::then(context, ...): Qt 6.4's continuation asserts that its context
// is still alive when the work ends, so a context destroyed meanwhile (an
// upload cancelled while a chunk was read) aborted the process.
template <typename T>
void onPool(QThreadPool& pool,
            QObject* context,
            std::function<T()> work,
            std::function<void(T)> done) {
    auto promise = std::make_shared<QPromise<T>>();
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, watcher, [watcher, done = std::move(done)] {
            watcher->deleteLater();
            const QFuture<T> future = watcher->future();
            if (future.resultCount() > 0)
                done(future.result());
        });
    watcher->setFuture(promise->future());
    pool.start([promise, work = std::move(work)] {
        promise->start();
        promise->addResult(work());
        promise->finish();
    });
}

} // namespace

struct UploadSource::State {
    QString path;
    QByteArray data;
    mutable QMutex mutex; // guards what follows
    QCryptographicHash md5{QCryptographicHash::Md5};
    qint64 hashed = 0;
    QString error;

    // Adds the part of [offset, offset + bytes.size()) beyond what was
    // hashed, when it joins on.
    void add(qint64 offset, QByteArrayView bytes) {
        const QMutexLocker lock(&mutex);
        const qint64 end = offset + bytes.size();
        if (offset > hashed || end <= hashed)
            return;
        md5.addData(bytes.sliced(hashed - offset));
        hashed = end;
    }
    std::optional<QByteArray> readAt(qint64 offset, qint64 length) {
        if (path.isEmpty())
            return data.mid(offset, length);
        QFile file(path);
        QByteArray bytes;
        if (!file.open(QIODevice::ReadOnly) || !file.seek(offset) ||
            (bytes = file.read(length)).size() != length) {
            const QMutexLocker lock(&mutex);
            error = file.errorString();
            if (error.isEmpty() || file.error() == QFileDevice::NoError)
                error = QStringLiteral("the file is shorter than it was");
            return std::nullopt;
        }
        return bytes;
    }
};

UploadSource::UploadSource(QString filePath, QByteArray data, QThreadPool& pool)
    : m_state(std::make_shared<State>()),
      m_pool(pool) {
    m_state->path = std::move(filePath);
    m_state->data = std::move(data);
}

void UploadSource::read(qint64 offset,
                        qint64 length,
                        QObject* context,
                        std::function<void(std::optional<QByteArray>)> done) {
    onPool<std::optional<QByteArray>>(
        m_pool,
        context,
        [state = m_state, offset, length]() -> std::optional<QByteArray> {
            std::optional<QByteArray> bytes = state->readAt(offset, length);
            if (bytes)
                state->add(offset, *bytes);
            return bytes;
        },
        std::move(done));
}

void UploadSource::hashUpTo(qint64 upTo, QObject* context, std::function<void(bool)> done) {
    onPool<bool>(
        m_pool,
        context,
        [state = m_state, upTo] {
            for (;;) {
                qint64 from = 0;
                {
                    const QMutexLocker lock(&state->mutex);
                    from = state->hashed;
                }
                if (from >= upTo)
                    return true;
                const std::optional<QByteArray> block =
                    state->readAt(from, std::min(kHashBlock, upTo - from));
                if (!block)
                    return false;
                state->add(from, *block);
            }
        },
        std::move(done));
}

qint64 UploadSource::hashed() const {
    const QMutexLocker lock(&m_state->mutex);
    return m_state->hashed;
}

std::optional<QByteArray> UploadSource::md5(qint64 total) const {
    const QMutexLocker lock(&m_state->mutex);
    if (m_state->hashed != total)
        return std::nullopt;
    return m_state->md5.result().toBase64();
}

QString UploadSource::errorString() const {
    const QMutexLocker lock(&m_state->mutex);
    return m_state->error;
}

} // namespace tc::hosted
