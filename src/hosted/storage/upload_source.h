#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace tc::hosted {

// What one upload sends, read in chunks on a worker pool (never on the
// caller's thread: a chunk is up to 32 MiB), with the MD5 of the bytes read
// from the start kept as they go by, for checking the service's md5Hash.
//
// The source is a local file (read as it is at each read) or bytes in
// memory. Reads and hashing jobs answer on the context's thread, never
// after the context is gone; the caller runs one job at a time.
class UploadSource {
public:
    UploadSource(QString filePath, QByteArray data, QThreadPool& pool);

    // The bytes [offset, offset + length); none when the file cannot be read
    // (errorString() says why). Bytes read past what was hashed are hashed.
    void read(qint64 offset,
              qint64 length,
              QObject* context,
              std::function<void(std::optional<QByteArray>)> done);
    // Hashes the bytes up to `upTo` that were not read yet (the part an
    // earlier run of the app sent), without keeping them; false when the
    // file cannot be read.
    void hashUpTo(qint64 upTo, QObject* context, std::function<void(bool)> done);

    // How far the hash has come (bytes from the start).
    qint64 hashed() const;
    // The MD5 of the first `total` bytes as the service writes it (base64),
    // once all of them were hashed; none before.
    std::optional<QByteArray> md5(qint64 total) const;
    QString errorString() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    QThreadPool& m_pool;
};

} // namespace tc::hosted
