#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <memory>

class QTcpSocket;

namespace tc::testing {

// A TCP forwarder on 127.0.0.1 in front of a local server, for faults that
// happen on the way: a connection that goes silent without closing (a
// suspended laptop, a NAT that forgot the flow), or one lost just before or
// just after a request reached the server. It runs on the thread it lives
// on (the test's event loop).
class LoopbackTcpProxy : public QObject {
    Q_OBJECT

public:
    LoopbackTcpProxy(quint16 targetPort, QObject* parent = nullptr);
    ~LoopbackTcpProxy() override;

    bool listen();
    quint16 port() const { return m_server.isListening() ? m_server.serverPort() : m_port; }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

    // Every open connection stops passing bytes either way and stays open;
    // connections made later pass bytes as usual.
    void freezeOpenConnections();
    // The server goes away: open connections are closed and new ones are
    // refused, until restore() listens on the same port again.
    void cut();
    bool restore();

    // The next request whose bytes hold marker is lost with its connection:
    // before it reaches the server, or (afterForwarding) once the server has
    // it, when its answer starts.
    void dropNextRequestWith(const QByteArray& marker, bool afterForwarding);

    // The requests' bytes that reached the server holding marker, one entry
    // per read.
    QList<QByteArray> forwardedWith(const QByteArray& marker) const;

private:
    struct Link;
    void onNewConnection();
    void close(Link* link);

    QTcpServer m_server;
    quint16 m_targetPort;
    quint16 m_port = 0; // kept while cut
    QList<Link*> m_links;
    QList<QByteArray> m_forwarded; // request bytes as they went through, per read
    QByteArray m_dropMarker;
    bool m_dropAfterForwarding = false;
};

} // namespace tc::testing
