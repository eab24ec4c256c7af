#include "support/loopback_audio_proxy.h"

#include <limits>

namespace tc::testing {

namespace {

struct ByteRange {
    qint64 first = 0;
    qint64 last = 0; // inclusive
};

// nullopt: no usable range (the whole object is answered). A range that
// starts past the end gives first >= size.
std::optional<ByteRange> parseRange(const QByteArray& header, qint64 size) {
    if (!header.startsWith("bytes=") || header.contains(','))
        return std::nullopt;
    const QByteArray bounds = header.mid(6).trimmed();
    const qsizetype dash = bounds.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    bool firstOk = false;
    bool lastOk = false;
    const qint64 first = bounds.left(dash).toLongLong(&firstOk);
    const qint64 last = bounds.mid(dash + 1).toLongLong(&lastOk);
    if (dash == 0) { // a suffix: the last n bytes
        if (!lastOk || last <= 0)
            return std::nullopt;
        return ByteRange{qMax<qint64>(0, size - last), size - 1};
    }
    if (!firstOk || first < 0 || (lastOk && last < first))
        return std::nullopt;
    return ByteRange{first, lastOk ? qMin(last, size - 1) : size - 1};
}

HttpResponse plain(int status, const QByteArray& text) {
    HttpResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "text/plain"}, {"Accept-Ranges", "bytes"}};
    response.body = text;
    return response;
}

} // namespace

std::optional<qint64> rangeStart(const QByteArray& range) {
    // A suffix range ("bytes=-n") names no start without the object's size.
    if (range.mid(6).trimmed().startsWith('-'))
        return std::nullopt;
    const std::optional<ByteRange> parsed = parseRange(range, std::numeric_limits<qint64>::max());
    return parsed ? std::optional(parsed->first) : std::nullopt;
}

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
    if (!path.startsWith(prefix))
        return plain(404, "not under the proxy's account");
    const QString objectPath = path.mid(prefix.size());
    m_fetches.append({request.method, objectPath, request.header("range")});
    if (request.method != "GET" && request.method != "HEAD")
        return plain(405, "GET or HEAD only");
    const std::optional<QByteArray> bytes = m_source ? m_source(objectPath) : std::nullopt;
    if (!bytes)
        return plain(404, "no such object");
    const qint64 size = bytes->size();

    HttpResponse response;
    response.headers = {{"Content-Type", "audio/wav"}, {"Accept-Ranges", "bytes"}};
    QByteArray body = *bytes;
    if (const auto range = parseRange(request.header("range"), size)) {
        if (range->first >= size) {
            HttpResponse refused = plain(416, {});
            refused.headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
            return refused;
        }
        response.status = 206;
        response.headers.append({"Content-Range",
                                 "bytes " + QByteArray::number(range->first) + '-' +
                                     QByteArray::number(range->last) + '/' +
                                     QByteArray::number(size)});
        body = bytes->mid(range->first, range->last - range->first + 1);
    }
    if (request.method == "HEAD") {
        response.headers.append({"Content-Length", QByteArray::number(body.size())});
        return response;
    }
    response.body = std::move(body);
    return response;
}

} // namespace tc::testing
