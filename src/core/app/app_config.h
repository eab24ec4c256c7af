#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace tc {

// Deployment settings read from one small JSON file in the configuration
// folder ("<config dir>/config.json"), for example
//
//     { "web_address": "https://example.com", "help_address": "https://example.com/help" }
//
// Environment variables override the file: TUNECRATE_WEB_ADDRESS,
// TUNECRATE_HELP_ADDRESS, TUNECRATE_STORAGE_DOWNLOAD_PREFIX and
// TUNECRATE_AUDIO_PROXY_BASE_URL (an empty value clears the setting), and
// TUNECRATE_CONFIG names another file. A missing file gives empty settings; a
// file that is not a JSON object, or a key that is not a string, is ignored
// with a warning in the debug log. An empty address means "not set": the
// views hide its link and text.
struct AppConfig {
    QString webAddress;  // the product's web address ("web_address")
    QString helpAddress; // the support documentation ("help_address")
    // Where tracks stream from: the hosted bucket's download-URL prefix
    // (scheme, download host, "/v0/b/", bucket, "/o"; "storage_download_prefix")
    // is replaced by the file proxy's base URL (scheme, host, account segment;
    // "audio_proxy_base_url"). Unset: download URLs play as they are, which is
    // what the embedded object store's file URLs need.
    QString storageDownloadPrefix;
    QString audioProxyBaseUrl;

    static QString defaultFile(const QString& configDir);
    static AppConfig
    load(const QString& configDir,
         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
};

} // namespace tc
