#include "hosted/store/store_requests.h"

namespace tc::hosted {

QUrl StoreRequests::documentsUrl(const QString& path, const QString& suffix) const {
    QByteArray encoded = m_config.firestoreRestBase().toEncoded();
    encoded += m_database.toUtf8() + QByteArrayLiteral("/documents");
    if (!path.isEmpty()) {
        for (const QString& segment : path.split(QLatin1Char('/')))
            encoded += '/' + QUrl::toPercentEncoding(segment);
    }
    encoded += suffix.toUtf8();
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

void StoreRequests::send(const QByteArray& verb,
                         const QUrl& url,
                         const QByteArray& body,
                         Done done) {
    sendWithToken(verb, url, body, false, std::move(done));
}

void StoreRequests::sendWithToken(
    const QByteArray& verb, const QUrl& url, const QByteArray& body, bool refreshed, Done done) {
    m_tokens.token(
        refreshed, &m_owner, [this, verb, url, body, refreshed, done](Result<QString> token) {
            const bool signedOut = !token && token.error().code == ErrorCode::Unauthenticated;
            if (!token && !signedOut) {
                done(token.error());
                return;
            }
            QNetworkRequest request = jsonRequest(url);
            if (token)
                request.setRawHeader(QByteArrayLiteral("Authorization"),
                                     "Bearer " + token->toUtf8());
            sendHttp(
                m_network,
                request,
                verb,
                body,
                m_options,
                &m_owner,
                [this, verb, url, body, refreshed, hadToken = token.ok(), done](HttpReply reply) {
                    if (reply.status == 401 && hadToken && !refreshed) {
                        sendWithToken(verb, url, body, true, done);
                        return;
                    }
                    done(std::move(reply));
                });
        });
}

} // namespace tc::hosted
