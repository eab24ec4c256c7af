#pragma once

#include "core/values/error.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>

#include <functional>

namespace tc::hosted {

// What came back from one HTTP exchange.
struct HttpReply {
    int status = 0; // 0: no answer (network error or timeout)
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    QString networkErrorText;
    bool timedOut = false;
    // The answer was longer than HttpOptions::maxReplyBytes: it was cut off
    // and is not kept (status 0, no body).
    bool tooLarge = false;

    // An answer arrived with a status (whatever it was).
    bool answered() const { return status != 0; }
    bool success() const { return status >= 200 && status < 300; }
    QByteArray header(const QByteArray& name) const; // case-insensitive; empty if absent
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

struct HttpOptions {
    // The whole exchange's time limit without progress (Qt's transfer
    // timeout); 0 for none.
    int timeoutMs = 30000;
    // The longest answer body read; a longer one is abandoned as soon as it
    // shows (its Content-Length, or the bytes received) and fails with
    // HttpReply::tooLarge. 0 for no limit. The default holds every JSON
    // answer of the services with room to spare.
    qint64 maxReplyBytes = kDefaultMaxReplyBytes;

    // Qt's HTTP client sends a request again by itself, once or twice, when
    // its connection closes before any answer (as servers close kept-alive
    // connections). False forbids that for a request that must not be
    // applied twice: a lost connection then fails the exchange, and the
    // caller decides (the body is streamed once instead of buffered).
    bool transportMayResend = true;

    static constexpr qint64 kDefaultMaxReplyBytes = 16 * 1024 * 1024;
};

// Sends one request and calls `done` once, on context's thread, unless the
// context is gone by then. The reply object is owned and deleted here.
// A body for GET is ignored. Never logs the request's headers (they carry
// tokens and keys).
void sendHttp(QNetworkAccessManager& network,
              QNetworkRequest request,
              const QByteArray& verb,
              const QByteArray& body,
              const HttpOptions& options,
              QObject* context,
              std::function<void(HttpReply)> done);

// A JSON request body and the JSON content type.
QNetworkRequest jsonRequest(const QUrl& url);

// The transport failure as the services' shared unavailable code (or
// deadline text for a timeout; an answer over the size limit is
// resource-exhausted, saying so); for callers that have no better mapping.
Error transportError(const HttpReply& reply);

} // namespace tc::hosted
