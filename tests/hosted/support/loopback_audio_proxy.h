#pragma once

#include "support/byte_ranges.h"
#include "support/loopback_http_server.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tc::testing {

// The file proxy that mirrors the bucket for streaming, on 127.0.0.1: GET and
// HEAD <base>/<object path> answer the object's bytes, whole (200) or a
// "Range: bytes=a-b", "bytes=a-" or "bytes=-n" part (206 with Content-Range);
// a range that starts past the end is refused with 416 and "Content-Range:
// bytes */<size>", an unknown object with 404. Every answer carries
// "Accept-Ranges: bytes". The bytes come from `source`, asked with the
// decoded object path ("users/u1/uploads/a.wav").
class LoopbackAudioProxy {
public:
    using Source = std::function<std::optional<QByteArray>(const QString& objectPath)>;

    // One request as the proxy read it.
    struct Fetch {
        QByteArray method;
        QString objectPath;
        QByteArray range; // the Range header as sent; empty without one
    };

    // `account` is the path segment the base URL ends with.
    explicit LoopbackAudioProxy(QString account = QStringLiteral("tunecrate"));

    bool listen() { return server.listen(); }
    QUrl baseUrl() const; // "http://127.0.0.1:<port>/<account>"
    void setSource(Source source) { m_source = std::move(source); }

    const QList<Fetch>& fetches() const { return m_fetches; }
    // The fetches of one object, in order.
    QList<Fetch> fetchesOf(const QString& objectPath) const;

    LoopbackHttpServer server;

private:
    HttpResponse answer(const HttpRequest& request);

    QString m_account;
    Source m_source;
    QList<Fetch> m_fetches;
};

} // namespace tc::testing
