#pragma once

#include "core/playback/adts_length.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace tc::ui {

// Reads a source from its start to count its ADTS frames (AdtsLength): a
// local file a slice per turn of the event loop, an http(s) source as it
// downloads, each dropped piece by piece. Stops as soon as the data is found
// not to be ADTS.
class AdtsLengthReader : public QObject {
    Q_OBJECT

public:
    explicit AdtsLengthReader(QObject* parent = nullptr);
    ~AdtsLengthReader() override;

    // Starts reading `url`; a reading still running is abandoned without a
    // signal. finished() follows, later.
    void start(const QUrl& url);
    // Abandons the reading (no signal).
    void cancel();

signals:
    // More of the source was read (a sign of life for a time-out).
    void progressed();
    // The length in milliseconds; 0 when the source is not ADTS, holds no
    // whole frame or cannot be read.
    void finished(qint64 ms);

private:
    void readSlice();
    void end();

    AdtsLength m_length;
    QFile m_file;
    QTimer m_slices;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_reply;
    bool m_running = false;
};

} // namespace tc::ui
