/*
 * Feeds the bytes of a file or a download to m_length and turns the result into one finished
 * signal. A zero-interval timer reads the file, the reply's signals deliver the download, and both
 * paths meet in end(). That takes the length, then has cancel() stop everything, then emits, so a
 * slot may call start() again.
 */
#include "adts_length_reader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace tc::ui {

namespace {
constexpr qint64 kSliceBytes = 1 << 20;
} // namespace

AdtsLengthReader::AdtsLengthReader(QObject* parent) : QObject(parent) {
    m_slices.setInterval(0);
    connect(&m_slices, &QTimer::timeout, this, &AdtsLengthReader::readSlice);
}

AdtsLengthReader::~AdtsLengthReader() {
    cancel();
}

void AdtsLengthReader::start(const QUrl& url) {
    cancel();
    m_length = AdtsLength();
    m_running = true;
    if (url.isLocalFile()) {
        m_file.setFileName(url.toLocalFile());
        if (!m_file.open(QIODevice::ReadOnly)) {
            // Answer from the event loop, as for every other outcome.
            QTimer::singleShot(0, this, [this] { end(); });
            return;
        }
        m_slices.start();
        return;
    }
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    m_reply = m_network->get(QNetworkRequest(url));
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        m_length.feed(reply->readAll());
        emit progressed();
        if (m_length.done())
            end();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply->error() == QNetworkReply::NoError)
            m_length.feed(reply->readAll());
        else
            m_length = AdtsLength(); // cannot be read: no length
        end();
    });
}

void AdtsLengthReader::cancel() {
    m_running = false;
    m_slices.stop();
    m_file.close();
    if (QNetworkReply* reply = m_reply) {
        // abort() makes the reply emit finished() itself, so the handlers are disconnected first.
        // The reply is deleted later because this can run inside one of its own signals.
        m_reply.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void AdtsLengthReader::readSlice() {
    const QByteArray bytes = m_file.read(kSliceBytes);
    m_length.feed(bytes);
    emit progressed();
    // A short read means the end or a read error: 2.5 MiB takes three turns, and exactly 2 MiB
    // also takes three, the last one empty.
    if (bytes.size() < kSliceBytes || m_length.done())
        end();
}

void AdtsLengthReader::end() {
    if (!m_running)
        return;
    const qint64 ms = m_length.isAdts() ? m_length.milliseconds() : 0;
    cancel();
    emit finished(ms);
}

} // namespace tc::ui
