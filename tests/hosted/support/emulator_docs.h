#pragma once

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tc::testing {

// Blocking REST calls on the document database emulator as its owner (rules
// bypassed), or as a user after setToken(): test data for the live-query
// tests, and the benchmark's raw requests. Paths are
// relative to the database's documents ("tracks/t1"); fields are REST values
// ({"n": {"integerValue": "5"}}).
class EmulatorDocs {
public:
    EmulatorDocs(QString host, QString projectId);

    QString database() const;      // "projects/P/databases/(default)"
    QString documentsRoot() const; // database() + "/documents"
    QString name(const QString& path) const;
    // The bearer token of the calls that follow ("owner" until set); the
    // emulator's export endpoint ignores it.
    void setToken(const QString& token) { m_token = token; }

    // Creates or replaces each document in one commit; false on failure.
    bool commit(const std::vector<std::pair<QString, QJsonObject>>& sets);
    bool set(const QString& path, const QJsonObject& fields) { return commit({{path, fields}}); }
    bool remove(const QString& path);
    // The document in REST JSON, or nullopt when missing or on failure.
    std::optional<QJsonObject> get(const QString& path);
    // runQuery under the documents root; nullopt on failure.
    std::optional<std::vector<QJsonObject>> runQuery(const QJsonObject& structuredQuery);
    // Exports every document into directory (which must exist); returns the
    // export's metadata file, for the emulator's --seed_from_export, or an
    // empty string on failure.
    QString exportTo(const QString& directory);

private:
    std::pair<int, QByteArray>
    call(const QByteArray& verb, const QString& url, const QByteArray& body);

    QString m_host;
    QString m_projectId;
    QString m_token = QStringLiteral("owner");
    QNetworkAccessManager m_network;
};

// REST values.
QJsonObject stringValue(const QString& value);
QJsonObject integerValue(qint64 value);

// A structured query over one collection, in REST JSON.
QJsonObject collectionQuery(const QString& collectionId);

} // namespace tc::testing
