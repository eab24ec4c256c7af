/*
 * Relays bytes between each accepted client and a connection of its own to the target port, and
 * breaks chosen links on request. A Link ties the two sockets together, and the readyRead handlers
 * consult its flags before they pass anything on. close() is the one way a single link ends while
 * the proxy lives; it deletes the Link, so a handler must return right after calling it.
 */
#include "loopback_tcp_proxy.h"

#include <QTcpSocket>

namespace tc::testing {

struct LoopbackTcpProxy::Link {
    QTcpSocket* client = nullptr;
    QTcpSocket* upstream = nullptr;
    bool frozen = false;
    bool dropOnAnswer = false;
};

LoopbackTcpProxy::LoopbackTcpProxy(quint16 targetPort, QObject* parent)
    : QObject(parent),
      m_targetPort(targetPort) {
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackTcpProxy::onNewConnection);
}

LoopbackTcpProxy::~LoopbackTcpProxy() {
    for (Link* link : std::as_const(m_links)) {
        link->client->disconnect(this);
        link->upstream->disconnect(this);
        link->client->abort();
        link->upstream->abort();
        // The client was detached from m_server on arrival, so nothing else would delete it.
        delete link->client;
        delete link->upstream;
        delete link;
    }
}

bool LoopbackTcpProxy::listen() {
    return m_server.listen(QHostAddress::LocalHost);
}

void LoopbackTcpProxy::freezeOpenConnections() {
    for (Link* link : std::as_const(m_links))
        link->frozen = true;
}

void LoopbackTcpProxy::cut() {
    // Read before closing, since a closed server reports port 0 and restore() needs the old
    // number.
    m_port = m_server.serverPort();
    m_server.close();
    // close() takes entries out of m_links, so the loop walks a copy.
    const QList<Link*> links = m_links;
    for (Link* link : links)
        close(link);
}

bool LoopbackTcpProxy::restore() {
    return m_server.listen(QHostAddress::LocalHost, m_port);
}

void LoopbackTcpProxy::dropNextRequestWith(const QByteArray& marker, bool afterForwarding) {
    m_dropMarker = marker;
    m_dropAfterForwarding = afterForwarding;
}

QList<QByteArray> LoopbackTcpProxy::forwardedWith(const QByteArray& marker) const {
    QList<QByteArray> out;
    for (const QByteArray& bytes : m_forwarded) {
        if (bytes.contains(marker))
            out.append(bytes);
    }
    return out;
}

void LoopbackTcpProxy::close(Link* link) {
    // Only the pointer is compared here, so a link already closed is left alone without being
    // read.
    if (!m_links.removeOne(link))
        return;
    link->client->disconnect(this);
    link->upstream->disconnect(this);
    link->client->abort();
    link->upstream->abort();
    // close() is often called from a signal of one of these sockets, which must outlive that call.
    link->client->deleteLater();
    link->upstream->deleteLater();
    delete link;
}

void LoopbackTcpProxy::onNewConnection() {
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        auto* link = new Link{client, new QTcpSocket(this)};
        client->setParent(nullptr);
        m_links.append(link);
        link->upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
        connect(client, &QTcpSocket::readyRead, this, [this, link] {
            if (link->frozen)
                return; // left unread, as on a dead path
            const QByteArray bytes = link->client->readAll();
            if (!m_dropMarker.isEmpty() && bytes.contains(m_dropMarker)) {
                // Cleared on the first match, so the client's retry gets through.
                m_dropMarker.clear();
                if (!m_dropAfterForwarding) {
                    close(link);
                    return;
                }
                link->dropOnAnswer = true;
            }
            // Requests lost before forwarding never get here; those lost at their answer do, and
            // forwardedWith reports them.
            m_forwarded.append(bytes);
            // Bytes written while the upstream socket is still connecting are buffered and sent
            // once it is connected.
            link->upstream->write(bytes);
        });
        connect(link->upstream, &QTcpSocket::readyRead, this, [this, link] {
            if (link->frozen)
                return;
            if (link->dropOnAnswer) {
                close(link);
                return;
            }
            link->client->write(link->upstream->readAll());
        });
        // A frozen link ignores the end of either side, so the other side is not told; it remains
        // until cut() or the destructor.
        const auto gone = [this, link] {
            if (!link->frozen)
                close(link);
        };
        connect(client, &QTcpSocket::disconnected, this, gone);
        connect(link->upstream, &QTcpSocket::disconnected, this, gone);
    }
}

} // namespace tc::testing
