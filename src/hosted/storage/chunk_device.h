#pragma once

#include <QByteArray>
#include <QIODevice>

namespace tc::hosted {

// One upload chunk as a read-once, sequential device. Qt sends a request
// again by itself when the connection drops while the body is still being
// written, which would send a chunk twice to a session that kept part of it;
// a body that cannot be rewound makes the drop an error instead, and the
// upload asks the session where to go on from.
class ChunkDevice final : public QIODevice {
public:
    explicit ChunkDevice(QByteArray bytes, QObject* parent = nullptr);

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override;
    qint64 size() const override { return m_bytes.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_read = 0;
};

} // namespace tc::hosted
