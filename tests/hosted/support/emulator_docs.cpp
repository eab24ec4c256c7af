/*
 * Talks to the Firestore emulator over REST and waits for each answer. The public methods build a
 * resource name or a JSON body and pass it to call(), which returns the HTTP status and the raw
 * body; they turn any status but 200 into false, nullopt or an empty string. The project id and
 * host are fixed at construction, while the token is read anew for each request.
 */
#include "emulator_docs.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace tc::testing {

EmulatorDocs::EmulatorDocs(QString host, QString projectId)
    : m_host(std::move(host)),
      m_projectId(std::move(projectId)) {}

QString EmulatorDocs::database() const {
    return QStringLiteral("projects/%1/databases/(default)").arg(m_projectId);
}

QString EmulatorDocs::documentsRoot() const {
    return database() + QStringLiteral("/documents");
}

QString EmulatorDocs::name(const QString& path) const {
    return documentsRoot() + QLatin1Char('/') + path;
}

std::pair<int, QByteArray>
EmulatorDocs::call(const QByteArray& verb, const QString& url, const QByteArray& body) {
    // Emulator-only endpoints bring their own version in the path ("emulator/v1/..."), whereas
    // plain resource names such as "projects/p/..." need "v1/" put before them.
    const QString prefix =
        url.startsWith(QStringLiteral("emulator/")) ? QString() : QStringLiteral("v1/");
    QNetworkRequest request{QUrl(QStringLiteral("http://%1/%2%3").arg(m_host, prefix, url))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    request.setTransferTimeout(10000);
    QNetworkReply* reply = m_network.sendCustomRequest(request, verb, body);
    // The local loop makes the call blocking, yet other events of this thread still run meanwhile,
    // so callbacks of a test may fire inside it. The transfer timeout also ends in finished, so a
    // silent server cannot hold the loop for good.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Without an HTTP answer the attribute is unset and toInt() gives 0, which the callers treat
    // like any other failure.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray answer = reply->readAll();
    reply->deleteLater();
    return {status, answer};
}

bool EmulatorDocs::commit(const std::vector<std::pair<QString, QJsonObject>>& sets) {
    QJsonArray writes;
    for (const auto& [path, fields] : sets)
        writes.append(QJsonObject{{QStringLiteral("update"),
                                   QJsonObject{{QStringLiteral("name"), name(path)},
                                               {QStringLiteral("fields"), fields}}}});
    const QJsonObject body{{QStringLiteral("writes"), writes}};
    return call("POST",
                database() + QStringLiteral("/documents:commit"),
                QJsonDocument(body).toJson(QJsonDocument::Compact))
               .first == 200;
}

bool EmulatorDocs::remove(const QString& path) {
    return call("DELETE", name(path), {}).first == 200;
}

std::optional<QJsonObject> EmulatorDocs::get(const QString& path) {
    auto [status, body] = call("GET", name(path), {});
    if (status != 200)
        return std::nullopt;
    return QJsonDocument::fromJson(body).object();
}

std::optional<std::vector<QJsonObject>> EmulatorDocs::runQuery(const QJsonObject& structuredQuery) {
    const QJsonObject request{{QStringLiteral("structuredQuery"), structuredQuery}};
    auto [status, body] = call("POST",
                               documentsRoot() + QStringLiteral(":runQuery"),
                               QJsonDocument(request).toJson(QJsonDocument::Compact));
    if (status != 200)
        return std::nullopt;
    std::vector<QJsonObject> docs;
    for (const QJsonValue& item : QJsonDocument::fromJson(body).array()) {
        // The answer is an array whose items may lack a document, as when nothing matches. Those
        // are skipped, so no match gives an empty vector and only a failed request gives nullopt.
        const QJsonObject document = item.toObject().value(QStringLiteral("document")).toObject();
        if (!document.isEmpty())
            docs.push_back(document);
    }
    return docs;
}

QString EmulatorDocs::exportTo(const QString& directory) {
    const QJsonObject body{{QStringLiteral("database"), database()},
                           {QStringLiteral("export_directory"), directory}};
    if (call("POST",
             QStringLiteral("emulator/v1/projects/%1:export").arg(m_projectId),
             QJsonDocument(body).toJson(QJsonDocument::Compact))
            .first != 200)
        return {};
    // The emulator writes the export itself, so it and this process must see the same file system.
    // The first match is returned, so directory should hold no earlier export.
    QDirIterator it(directory,
                    {QStringLiteral("*.overall_export_metadata")},
                    QDir::Files,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

QJsonObject stringValue(const QString& value) {
    return {{QStringLiteral("stringValue"), value}};
}

QJsonObject integerValue(qint64 value) {
    // REST JSON carries 64-bit integers as decimal text, because a JSON number read as a double
    // loses exactness above 2^53.
    return {{QStringLiteral("integerValue"), QString::number(value)}};
}

QJsonObject collectionQuery(const QString& collectionId) {
    return {{QStringLiteral("from"),
             QJsonArray{QJsonObject{{QStringLiteral("collectionId"), collectionId}}}}};
}

} // namespace tc::testing
