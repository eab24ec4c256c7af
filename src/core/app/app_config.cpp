/*
 * Builds the deployment settings in two layers: strings from the JSON file first, then environment
 * variables over them. load() finds the path with file(), parses it with readFile() and takes each
 * key through stringSetting(). A problem with the file as a whole ends the load with an error,
 * while a key of the wrong type only logs a warning and stays empty.
 */
#include "app_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <algorithm>

namespace tc {

namespace {

Q_LOGGING_CATEGORY(lcConfig, "tunecrate.config")

QString stringSetting(const QJsonObject& object, const char* key, const QString& file) {
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing key and a JSON null both count as not set, without a warning.
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString()) {
        qCWarning(lcConfig).noquote()
            << file << ": the setting" << key << "is not a string; ignored";
        return {};
    }
    return value.toString().trimmed();
}

Error fileError(const QString& file, const QString& problem) {
    return Error{ErrorCode::InvalidArgument,
                 QStringLiteral("The configuration file %1 %2.").arg(file, problem)};
}

// "line L, column C (offset O)" of the parser's byte offset into `text`:
// line and column from 1, the column in bytes.
QString position(const QByteArray& text, qsizetype offset) {
    // Clamped so that an offset outside the text still gives a position within it.
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    const QByteArray before = text.left(offset);
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    return QStringLiteral("line %1, column %2 (offset %3)")
        .arg(before.count('\n') + 1)
        .arg(offset - lineStart + 1)
        .arg(offset);
}

// Meant for documents already known not to be objects, so whatever is not a list is named a single
// value.
QString kindOf(const QJsonDocument& document) {
    if (document.isArray())
        return QStringLiteral("a list");
    return QStringLiteral("a single value");
}

} // namespace

QString AppConfig::defaultFile(const QString& configDir) {
    return QDir(configDir).filePath(QStringLiteral("config.json"));
}

QString AppConfig::file(const QString& configDir, const QProcessEnvironment& env) {
    return env.value(QStringLiteral("TUNECRATE_CONFIG"), defaultFile(configDir));
}

Result<QJsonObject> AppConfig::readFile(const QString& file) {
    QFile in(file);
    // exists() follows symbolic links, so a link to a missing target looks like no file. The link
    // test sends that case on to open(), whose failure is reported instead of passing as empty
    // settings.
    if (!in.exists() && !QFileInfo(file).isSymLink())
        return QJsonObject();
    if (!in.open(QIODevice::ReadOnly))
        return fileError(file, QStringLiteral("cannot be read (%1)").arg(in.errorString()));
    const QByteArray text = in.readAll();
    // readAll() returns only bytes, so a read that failed part-way must be told from a short file
    // by the error state.
    if (in.error() != QFileDevice::NoError)
        return fileError(file, QStringLiteral("cannot be read (%1)").arg(in.errorString()));
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parsed);
    if (parsed.error != QJsonParseError::NoError)
        return fileError(file,
                         QStringLiteral("is not valid JSON: %1 at %2")
                             .arg(parsed.errorString(), position(text, parsed.offset)));
    if (!document.isObject())
        return fileError(
            file,
            QStringLiteral("must hold a JSON object ({ ... }), not %1").arg(kindOf(document)));
    return document.object();
}

Result<AppConfig> AppConfig::load(const QString& configDir, const QProcessEnvironment& env) {
    const QString file = AppConfig::file(configDir, env);
    const auto object = readFile(file);
    if (!object)
        return object.error();
    AppConfig config;
    config.webAddress = stringSetting(*object, "web_address", file);
    config.helpAddress = stringSetting(*object, "help_address", file);
    config.storageDownloadPrefix = stringSetting(*object, "storage_download_prefix", file);
    config.audioProxyBaseUrl = stringSetting(*object, "audio_proxy_base_url", file);
    // Tests for presence, not for non-empty text: a variable set to nothing must still replace the
    // file's value.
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
