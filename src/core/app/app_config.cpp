/*
 * Builds the deployment settings in two layers: the JSON file is read first, then environment
 * variables replace single values. Problems with the file never stop loading; the fields they
 * touch stay empty, and the environment layer still applies afterwards.
 */
#include "app_config.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace tc {

namespace {

Q_LOGGING_CATEGORY(lcConfig, "tunecrate.config")

QString stringSetting(const QJsonObject& object, const char* key, const QString& file) {
    // A missing key and an explicit null both mean "not set" and pass silently; only a value of
    // another type, such as a number, is worth a warning.
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString()) {
        qCWarning(lcConfig).noquote()
            << file << ": the setting" << key << "is not a string; ignored";
        return {};
    }
    return value.toString().trimmed();
}

} // namespace

QString AppConfig::defaultFile(const QString& configDir) {
    return QDir(configDir).filePath(QStringLiteral("config.json"));
}

AppConfig AppConfig::load(const QString& configDir, const QProcessEnvironment& env) {
    AppConfig config;
    // The default path applies only when the variable is absent; one set to an empty value still
    // replaces it, and then no file opens.
    const QString file = env.value(QStringLiteral("TUNECRATE_CONFIG"), defaultFile(configDir));
    QFile in(file);
    if (in.open(QIODevice::ReadOnly)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(in.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            qCWarning(lcConfig).noquote()
                << file << "is not a JSON object; the settings are left unset";
        } else {
            const QJsonObject object = document.object();
            config.webAddress = stringSetting(object, "web_address", file);
            config.helpAddress = stringSetting(object, "help_address", file);
            config.storageDownloadPrefix = stringSetting(object, "storage_download_prefix", file);
            config.audioProxyBaseUrl = stringSetting(object, "audio_proxy_base_url", file);
        }
    }
    // Testing contains() rather than for an empty value is what lets an empty variable clear an
    // address the file has set.
    if (env.contains(QStringLiteral("TUNECRATE_WEB_ADDRESS")))
        config.webAddress = env.value(QStringLiteral("TUNECRATE_WEB_ADDRESS")).trimmed();
    if (env.contains(QStringLiteral("TUNECRATE_HELP_ADDRESS")))
        config.helpAddress = env.value(QStringLiteral("TUNECRATE_HELP_ADDRESS")).trimmed();
    if (env.contains(QStringLiteral("TUNECRATE_STORAGE_DOWNLOAD_PREFIX")))
        config.storageDownloadPrefix =
            env.value(QStringLiteral("TUNECRATE_STORAGE_DOWNLOAD_PREFIX")).trimmed();
    if (env.contains(QStringLiteral("TUNECRATE_AUDIO_PROXY_BASE_URL")))
        config.audioProxyBaseUrl =
            env.value(QStringLiteral("TUNECRATE_AUDIO_PROXY_BASE_URL")).trimmed();
    return config;
}

} // namespace tc
