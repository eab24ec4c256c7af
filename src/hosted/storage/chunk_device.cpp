/*
 * Serves a byte array from front to back, with m_read marking how much readData has handed out.
 */
#include "hosted/storage/chunk_device.h"

#include <cstring>

namespace tc::hosted {

ChunkDevice::ChunkDevice(QByteArray bytes, QObject* parent)
    : QIODevice(parent),
      m_bytes(std::move(bytes)) {
    open(QIODevice::ReadOnly);
}

qint64 ChunkDevice::bytesAvailable() const {
    // The base class adds what it has buffered but not yet given to the reader.
    return m_bytes.size() - m_read + QIODevice::bytesAvailable();
}

qint64 ChunkDevice::readData(char* data, qint64 maxSize) {
    const qint64 n = std::min(maxSize, m_bytes.size() - m_read);
    // -1 tells QIODevice that the data has ended; 0 means nothing was read this time.
    if (n <= 0)
        return m_read == m_bytes.size() ? -1 : 0;
    std::memcpy(data, m_bytes.constData() + m_read, static_cast<size_t>(n));
    m_read += n;
    return n;
}

} // namespace tc::hosted
