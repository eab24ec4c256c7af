#pragma once

#include "core/values/error.h"

#include <QJsonObject>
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
// TUNECRATE_CONFIG names another file. A missing file gives empty settings
// (and the embedded backends); a file that exists but cannot be read, is not
// valid JSON or does not hold a JSON object stops start-up (readFile). A key
// here that is not a string is ignored with a warning in the debug log. An
// empty address means "not set": the views hide its link and text.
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
    // The configuration file of this run: TUNECRATE_CONFIG, else defaultFile.
    static QString file(const QString& configDir, const QProcessEnvironment& env);

    // The settings in `file`, which this and hosted::HostedConfig read: an
    // empty object when there is no such file. A file that exists but cannot
    // be read, is not valid JSON or holds something other than an object
    // fails with invalid-argument and a sentence that names the file and
    // what is wrong, for JSON errors with the parser's words and where it
    // stopped ("line 3, column 4 (offset 27)": the parser's byte offset,
    // and the line and column of it, counted from 1 in bytes).
    static Result<QJsonObject> readFile(const QString& file);

    // The settings of this run; fails as readFile does.
    static Result<AppConfig>
    load(const QString& configDir,
         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
};

} // namespace tc
