#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace tc::test {

// A loopback HTTP/1.1 file server for streaming tests: serves the files of
// one folder for GET and HEAD, answers "Range: bytes=a-b" (and "a-") with 206
// and Content-Range, keeps connections alive, and answers 404 for a missing
// file. Every request is recorded. Runs on the thread's event loop.
class RangeHttpServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QString path;
        QByteArray range; // the Range header as sent, empty without one
    };

    explicit RangeHttpServer(QString folder, QObject* parent = nullptr);
    ~RangeHttpServer() override;

    bool listen();
    // "http://127.0.0.1:<port>/<name>"
    QString urlOf(const QString& name) const;

    const QList<Request>& requests() const { return m_requests; }
    qsizetype requestsFor(const QString& name) const;
    qsizetype rangeRequestsFor(const QString& name) const;

private:
    void onConnection();
    void serve(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const Request& request);

    QString m_folder;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<Request> m_requests;
};

} // namespace tc::test
