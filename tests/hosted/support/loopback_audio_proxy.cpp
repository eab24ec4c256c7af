/*
 * Serves bytes from a callback over the loopback HTTP server, with range support. Each request
 * passes through answer(), which checks the account prefix, logs the fetch, asks the source for
 * the bytes and lets answerRange() choose status, headers and body part.
 */
#include "support/loopback_audio_proxy.h"

namespace tc::testing {

namespace {

HttpResponse plain(int status, const QByteArray& text) {
    HttpResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "text/plain"}, {"Accept-Ranges", "bytes"}};
    response.body = text;
    return response;
}

} // namespace

LoopbackAudioProxy::LoopbackAudioProxy(QString account) : m_account(std::move(account)) {
    server.setHandler([this](const HttpRequest& request) { return answer(request); });
}

QUrl LoopbackAudioProxy::baseUrl() const {
    return QUrl(server.baseUrl().toString() + QLatin1Char('/') + m_account);
}

QList<LoopbackAudioProxy::Fetch> LoopbackAudioProxy::fetchesOf(const QString& objectPath) const {
    QList<Fetch> out;
    for (const Fetch& fetch : m_fetches) {
        if (fetch.objectPath == objectPath)
            out << fetch;
    }
    return out;
}

HttpResponse LoopbackAudioProxy::answer(const HttpRequest& request) {
    const QString prefix = QLatin1Char('/') + m_account + QLatin1Char('/');
    const QString path = request.path();
    // The prefix ends with a slash, so an account whose name merely begins the same does not
    // match.
    if (!path.startsWith(prefix))
        return plain(404, "not under the proxy's account");
    const QString objectPath = path.mid(prefix.size());
    // Logged before the method and the object are checked: fetches() also holds requests answered
    // with 405 or 404, but none from outside the account.
    m_fetches.append({request.method, objectPath, request.header("range")});
    if (request.method != "GET" && request.method != "HEAD")
        return plain(405, "GET or HEAD only");
    // Without a source set, each object is unknown.
    const std::optional<QByteArray> bytes = m_source ? m_source(objectPath) : std::nullopt;
    if (!bytes)
        return plain(404, "no such object");
    RangedAnswer ranged = answerRange(request.header("range"), *bytes, "audio/wav");
    HttpResponse response;
    response.status = ranged.status;
    response.headers = std::move(ranged.headers);
    if (request.method == "HEAD") {
        // HEAD sends no body, so the length is given here; otherwise respond() would announce 0.
        // For "bytes=0-99" of a 1000-byte object it is 100, as GET would send.
        response.headers.append({"Content-Length", QByteArray::number(ranged.body.size())});
        return response;
    }
    response.body = std::move(ranged.body);
    return response;
}

} // namespace tc::testing
