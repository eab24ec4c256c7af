#pragma once

#include "hosted/net/http_call.h"
#include "hosted/store/value_codec.h"
#include "support/emulator_env.h"
#include "support/store/store_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QStringList>

namespace tc::testing {

// Writes sent to the emulator's REST API as a signed-in user, past the
// store's own checks: the shapes that the app never sends (an update mask
// naming a field the body leaves out, which deletes it; a name over the
// limit, which the store refuses before sending), so that the rules alone
// judge them. Each call waits; the answer is the HTTP status.
class RestAs {
public:
    RestAs(EmulatorEnv env, QString token) : m_env(std::move(env)), m_token(std::move(token)) {}

    QString database() const {
        return QStringLiteral("projects/%1/databases/(default)").arg(m_env.projectId);
    }

    // An update of `path` that sets `fields` and deletes `removed` (named in
    // the mask, absent from the body), with the document required to exist.
    int update(const QString& path, const ValueMap& fields, const QStringList& removed = {}) {
        const auto encoded = hosted::rest::encodeFields(fields, database());
        if (!encoded) {
            return -1;
        }
        QJsonArray mask;
        for (const auto& [key, value] : fields) {
            mask.append(key);
        }
        for (const QString& key : removed) {
            mask.append(key);
        }
        const QJsonObject write{
            {QStringLiteral("update"),
             QJsonObject{{QStringLiteral("name"), hosted::rest::documentName(database(), path)},
                         {QStringLiteral("fields"), *encoded}}},
            {QStringLiteral("updateMask"), QJsonObject{{QStringLiteral("fieldPaths"), mask}}},
            {QStringLiteral("currentDocument"), QJsonObject{{QStringLiteral("exists"), true}}}};
        return commit(QJsonArray{write});
    }

    int commit(const QJsonArray& writes) {
        QNetworkRequest request =
            hosted::jsonRequest(QUrl(QStringLiteral("http://%1/v1/%2/documents:commit")
                                         .arg(m_env.firestoreHost, database())));
        request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("writes"), writes}})
                                    .toJson(QJsonDocument::Compact);
        std::optional<hosted::HttpReply> reply;
        QObject context;
        hosted::sendHttp(m_network,
                         request,
                         "POST",
                         body,
                         hosted::HttpOptions{10000},
                         &context,
                         [&reply](hosted::HttpReply r) { reply = std::move(r); });
        waitFor([&] { return reply.has_value(); }, 15000);
        return reply ? reply->status : 0;
    }

private:
    EmulatorEnv m_env;
    QString m_token;
    QNetworkAccessManager m_network;
};

} // namespace tc::testing
