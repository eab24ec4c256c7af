#pragma once

#include "core/values/error.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tc::hosted {

// Which implementation of the services the app runs on.
enum class BackendKind {
    Embedded, // local components in the data folder (the default)
    Hosted,   // the hosted services, as configured below
};

// The hosted services' settings, read from the app's configuration file
// ("<config dir>/config.json", or the file TUNECRATE_CONFIG names), the same
// file as AppConfig's:
//
//     {
//       "backend": "hosted",
//       "hosted": {
//         "project_id": "my-project",
//         "api_key": "AIza...",
//         "database": "(default)",
//         "storage_bucket": "my-project.appspot.com",
//         "oauth_client_id": "1234-abc.apps.googleusercontent.com",
//         "oauth_client_secret": "...",
//         "search_app_id": "ABCD1234",
//         "functions_region": "us-central1",
//         "storage_max_file_bytes": 2147483648,
//         "firestore_emulator_host": "127.0.0.1:8080",
//         "auth_emulator_host": "127.0.0.1:9099",
//         "functions_emulator_host": "127.0.0.1:5001",
//         "insecure_emulator_hosts": []
//       }
//     }
//
// The file holds no search key: the app asks the deployment's "searchKey"
// function for a key of the signed-in user's own (restricted to what the user
// may read), as the README's "Run your own hosted project" sets up. A
// "search_api_key" is refused, since whoever holds it reads every user's
// index records, unless "single_user_installation": true says that one
// person alone uses the installation (then the app searches with that key).
//
// "backend" is "embedded" (the default, also when the file or the key is
// missing) or "hosted"; TUNECRATE_BACKEND overrides it. The emulator hosts are
// also taken from the variables FIRESTORE_EMULATOR_HOST,
// FIREBASE_AUTH_EMULATOR_HOST and FUNCTIONS_EMULATOR_HOST, which win over the
// file. An emulator speaks plain HTTP, so the identity tokens and passwords
// sent to it travel in clear text: an emulator host must be on this computer
// (localhost, 127.0.0.0/8, ::1) unless "insecure_emulator_hosts" names it
// ("host:port", exactly as given), and every host it lets through is a
// start-up warning (warnings()). The *_url settings exist for tests and
// private deployments and default to the public endpoints.
//
// A hosted configuration with a missing or inconsistent setting is refused
// with a message that names the setting and the file; the app does not start
// on half a configuration. So is a file that cannot be read or is not a JSON
// object (AppConfig::readFile), whatever it was meant to choose.
struct HostedConfig {
    BackendKind backend = BackendKind::Embedded;
    QString file; // where the settings were read from (for messages)

    QString projectId;
    QString apiKey;
    QString databaseId = QStringLiteral("(default)");

    // "host:port" of a local emulator, or empty for the real service.
    QString firestoreEmulatorHost;
    QString authEmulatorHost;
    QString functionsEmulatorHost;
    // Emulator hosts allowed off this computer, each "host:port" as the
    // emulator setting gives it.
    QStringList insecureEmulatorHosts;

    // Google sign-in ("Desktop app" OAuth client). Without a client id the
    // Google button reports that Google sign-in is not configured.
    QString oauthClientId;
    QString oauthClientSecret;
    QUrl oauthAuthorizeUrl{QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")};
    QUrl oauthTokenUrl{QStringLiteral("https://oauth2.googleapis.com/token")};

    // Object storage: the bucket, and the API's base ("<base>/b/<bucket>/o").
    QString storageBucket;
    QUrl storageBaseUrl{QStringLiteral("https://firebasestorage.googleapis.com/v0")};
    // The largest file the app uploads, and downloads to draw a waveform
    // ("storage_max_file_bytes"; the bucket's rules hold the same limit).
    static constexpr qint64 kDefaultStorageMaxFileBytes = qint64{2} << 30;
    qint64 storageMaxFileBytes = kDefaultStorageMaxFileBytes;

    // Search: the application id, and the hosts: searchHosts overrides the
    // ones derived from the application id (read host first, then
    // fallbacks), each a base URL. searchApiKey is set only on a
    // single-user installation; otherwise the key comes from the deployment's
    // function, per signed-in user.
    QString searchAppId;
    QString searchApiKey;
    bool singleUserInstallation = false;
    QList<QUrl> searchHosts;

    // The deployment's functions: their region, or a base URL of their own
    // ("functions_url", for tests and private deployments; a function's
    // address is "<base>/<name>").
    QString functionsRegion = QStringLiteral("us-central1");
    QUrl functionsBaseUrl;

    // The base URLs the clients talk to: the emulator's when one is set.
    QUrl firestoreRestBase() const;      // ".../v1/"
    QString firestoreGrpcTarget() const; // "host:port"
    bool firestoreUsesTls() const { return firestoreEmulatorHost.isEmpty(); }
    QString databaseName() const;     // "projects/P/databases/D"
    QUrl identityToolkitBase() const; // ".../identitytoolkit.googleapis.com/v1/"
    QUrl secureTokenUrl() const;      // ".../securetoken.googleapis.com/v1/token"
    // The address of one of the deployment's callable functions:
    // "https://<region>-<project>.cloudfunctions.net/<name>", on the
    // emulator "http://<host>/<project>/<region>/<name>".
    QUrl functionUrl(const QString& name) const;
    // The search hosts in the order to try: searchHosts when set, else the
    // read host followed by the three fallback hosts (shuffled by the client).
    QList<QUrl> searchHostOrder() const;

    // What the app must say at start about this configuration (an emulator
    // reached without TLS off this computer), one sentence each.
    QStringList warnings() const;

    // Reads the settings. Embedded needs no setting; hosted fails with
    // invalid-argument and a message naming the bad setting. A file that
    // cannot be read or parsed fails either way.
    static Result<HostedConfig>
    load(const QString& configDir,
         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
};

} // namespace tc::hosted
