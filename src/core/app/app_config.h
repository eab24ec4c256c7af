#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace tc {

// Deployment settings read from one small JSON file in the configuration
// folder ("<config dir>/config.json"), for example
//
//     { "web_address": "https://example.com", "help_address": "https://example.com/help" }
//
// Environment variables override the file: TUNECRATE_WEB_ADDRESS and
// TUNECRATE_HELP_ADDRESS (an empty value clears the setting), and
// TUNECRATE_CONFIG names another file. A missing file gives empty settings; a
// file that is not a JSON object, or a key that is not a string, is ignored
// with a warning in the debug log. An empty address means "not set": the
// views hide its link and text.
struct AppConfig {
    QString webAddress;  // the product's web address ("web_address")
    QString helpAddress; // the support documentation ("help_address")

    static QString defaultFile(const QString& configDir);
    static AppConfig
    load(const QString& configDir,
         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
};

} // namespace tc
