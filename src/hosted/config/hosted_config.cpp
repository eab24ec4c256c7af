/*
 * Reads the hosted backend's settings from the app's configuration file and builds service
 * addresses from them. load() picks the backend first, then copies the "hosted" object into the
 * config through a Reader, lets environment variables replace the emulator hosts, and only then
 * checks the values. The address methods rely on those checks: they insert names and hosts into
 * URLs without checking them again. A configured emulator host redirects its service from the
 * public https address to plain http. For that reason load() refuses an emulator outside this
 * computer unless it is listed, and warnings() reports the ones let through.
 */
#include "hosted_config.h"

#include "core/app/app_config.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>

namespace tc::hosted {

namespace {

Error settingError(const QString& file, const QString& key, const QString& problem) {
    // All three values go in with one arg() call, so a "%1" inside a quoted setting value is not
    // taken for another placeholder.
    return Error{ErrorCode::InvalidArgument,
                 QStringLiteral("The hosted setting \"%1\" %2 (in %3).").arg(key, problem, file)};
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The host of "host:port" ("[::1]:8080" gives "::1").
QString hostOf(const QString& hostAndPort) {
    // Cuts at the last colon, because an IPv6 host has colons of its own. Text without a colon
    // passes through whole, since left(-1) returns the entire string.
    QString host = hostAndPort.left(hostAndPort.lastIndexOf(QLatin1Char(':')));
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return host;
}

// "host:port" with a port from 1 to 65535.
bool isHostAndPort(const QString& value) {
    // An IPv6 host needs its brackets: "[::1]:8080" matches, while "::1:8080" does not, as the
    // unbracketed form allows no colon in the host.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\[[0-9a-fA-F:]+\\]|[A-Za-z0-9.-]+):(\\d{1,5})$"));
    const QRegularExpressionMatch match = pattern.match(value);
    if (!match.hasMatch())
        return false;
    // The pattern admits any one to five digits, so 0 and 99999 get this far and are refused by
    // the range.
    const int port = match.captured(2).toInt();
    return port >= 1 && port <= 65535;
}

// A base URL the clients may send a user's token to: https, or http to this
// computer only (emulators and test servers).
bool isAcceptableBase(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // QUrl::host() gives an IPv6 host without its brackets, which is the form isLoopbackHost()
    // needs.
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

// Copies typed settings out of one JSON object into variables that already hold their defaults. An
// absent or null key is accepted and changes nothing; a value of the wrong kind leaves the
// variable alone and records an error. Because the error is kept, a caller can read many settings
// in a row, ignore the returned bools and look at error() once at the end.
class Reader {
public:
    Reader(QJsonObject object, QString file)
        : m_object(std::move(object)),
          m_file(std::move(file)) {}

    // A string setting; an absent key leaves `out` as it is.
    bool string(const char* key, QString& out) {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return true;
        if (!value.isString()) {
            fail(QLatin1String(key), QStringLiteral("is not a string"));
            return false;
        }
        // An empty string does replace the default, unlike in url(). Trimming matters because the
        // patterns in load() accept no surrounding spaces.
        out = value.toString().trimmed();
        return true;
    }

    // An empty or blank string counts as not set and keeps the default. The text is read through
    // string(), so a wrong type is already recorded when that call returns false.
    bool url(const char* key, QUrl& out) {
        QString text;
        if (!string(key, text))
            return false;
        if (text.isEmpty())
            return true;
        const QUrl parsed(text, QUrl::StrictMode);
        if (!isAcceptableBase(parsed)) {
            fail(QLatin1String(key),
                 QStringLiteral("must be an https address (http only to this computer)"));
            return false;
        }
        out = parsed;
        return true;
    }

    // Only a JSON true or false is taken: the string "true" or the number 1 is an error, not a
    // conversion.
    bool boolean(const char* key, bool& out) {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return true;
        if (!value.isBool()) {
            fail(QLatin1String(key), QStringLiteral("is not true or false"));
            return false;
        }
        out = value.toBool();
        return true;
    }

    // One unacceptable entry refuses the whole list. The entries are gathered in a local list
    // first, so `out` never holds half of them. An empty array is valid and makes `out` empty.
    bool urlList(const char* key, QList<QUrl>& out) {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return true;
        if (!value.isArray()) {
            fail(QLatin1String(key), QStringLiteral("is not a list of addresses"));
            return false;
        }
        QList<QUrl> urls;
        for (const QJsonValue& item : value.toArray()) {
            const QUrl parsed(item.toString(), QUrl::StrictMode);
            if (!item.isString() || !isAcceptableBase(parsed)) {
                fail(QLatin1String(key),
                     QStringLiteral("must list https addresses (http only to this computer)"));
                return false;
            }
            urls.append(parsed);
        }
        out = urls;
        return true;
    }

    // A whole number from 1 to 2^53 (what a JSON number holds exactly).
    bool positiveInteger(const char* key, qint64& out) {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return true;
        // A value that is not a number becomes -1 and fails the test below. The range is tested
        // before the cast to qint64, because converting a double outside that type's range is
        // undefined. The round trip then catches fractions: 1.5 casts to 1, and 1.0 differs from
        // 1.5.
        const double number = value.toDouble(-1);
        if (!value.isDouble() || number < 1 || number > 9007199254740992.0 ||
            number != static_cast<double>(static_cast<qint64>(number))) {
            fail(QLatin1String(key), QStringLiteral("is not a whole number of bytes above 0"));
            return false;
        }
        out = static_cast<qint64>(number);
        return true;
    }

    bool stringList(const char* key, QStringList& out) {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return true;
        QStringList strings;
        // Entries are trimmed just as string() trims a host, so stray spaces do not spoil the
        // exact comparison load() makes between the two.
        for (const QJsonValue& item : value.toArray())
            strings.append(item.toString().trimmed());
        if (!value.isArray() || std::any_of(value.toArray().begin(),
                                            value.toArray().end(),
                                            [](const QJsonValue& v) { return !v.isString(); })) {
            fail(QLatin1String(key), QStringLiteral("is not a list of strings"));
            return false;
        }
        out = strings;
        return true;
    }

    // Only the first problem is kept, so the user is told about the earliest bad setting in
    // reading order.
    void fail(const QString& key, const QString& problem) {
        if (!m_error)
            m_error = settingError(m_file, key, problem);
    }
    const std::optional<Error>& error() const { return m_error; }

private:
    QJsonObject m_object;
    QString m_file;
    std::optional<Error> m_error;
};

} // namespace

// One sentence for each emulator that receives credentials unencrypted over the network. After a
// successful load() of the hosted backend, these can only be hosts named in insecureEmulatorHosts,
// since load() refuses every other remote one.
QStringList HostedConfig::warnings() const {
    QStringList said;
    const std::pair<const char*, const QString*> emulators[] = {
        {"hosted.firestore_emulator_host", &firestoreEmulatorHost},
        {"hosted.auth_emulator_host", &authEmulatorHost},
        {"hosted.functions_emulator_host", &functionsEmulatorHost}};
    for (const auto& [key, host] : emulators) {
        if (host->isEmpty() || isLoopbackHost(hostOf(*host)))
            continue;
        said.append(QStringLiteral("The emulator at %1 (\"%2\") is not on this computer: identity "
                                   "tokens and passwords go to it without TLS, in clear text, "
                                   "because \"hosted.insecure_emulator_hosts\" allows it (in %3).")
                        .arg(*host, QLatin1String(key), file));
    }
    return said;
}

// The base ends in a slash so that resolving a relative path against it keeps the "v1" segment.
// The same emulator host also decides firestoreGrpcTarget(), so REST and gRPC go to the same
// place.
QUrl HostedConfig::firestoreRestBase() const {
    if (!firestoreEmulatorHost.isEmpty())
        return QUrl(QStringLiteral("http://%1/v1/").arg(firestoreEmulatorHost));
    return QUrl(QStringLiteral("https://firestore.googleapis.com/v1/"));
}

// A gRPC target is host and port without a scheme; the emulator setting already has that form, as
// load() insists on it.
QString HostedConfig::firestoreGrpcTarget() const {
    return firestoreEmulatorHost.isEmpty() ? QStringLiteral("firestore.googleapis.com:443")
                                           : firestoreEmulatorHost;
}

// For project "demo" and database "(default)" this gives "projects/demo/databases/(default)".
// Neither part can contain a slash once load() has checked it.
QString HostedConfig::databaseName() const {
    return QStringLiteral("projects/%1/databases/%2").arg(projectId, databaseId);
}

// The auth emulator serves several Google APIs on one port, so the public host name becomes the
// first path segment there. secureTokenUrl() follows the same scheme.
QUrl HostedConfig::identityToolkitBase() const {
    if (!authEmulatorHost.isEmpty())
        return QUrl(
            QStringLiteral("http://%1/identitytoolkit.googleapis.com/v1/").arg(authEmulatorHost));
    return QUrl(QStringLiteral("https://identitytoolkit.googleapis.com/v1/"));
}

QUrl HostedConfig::secureTokenUrl() const {
    if (!authEmulatorHost.isEmpty())
        return QUrl(
            QStringLiteral("http://%1/securetoken.googleapis.com/v1/token").arg(authEmulatorHost));
    return QUrl(QStringLiteral("https://securetoken.googleapis.com/v1/token"));
}

// An explicit base URL wins over the emulator, and the emulator over the deployed address. The
// emulator takes project and region as path segments, project first, while the deployed host name
// puts the region first.
QUrl HostedConfig::functionUrl(const QString& name) const {
    if (!functionsBaseUrl.isEmpty()) {
        QUrl url = functionsBaseUrl;
        QString path = url.path();
        // Adds the slash only where it is missing: base paths "/api" and "/api/" both lead to
        // "/api/name".
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        url.setPath(path + name);
        return url;
    }
    if (!functionsEmulatorHost.isEmpty())
        return QUrl(QStringLiteral("http://%1/%2/%3/%4")
                        .arg(functionsEmulatorHost, projectId, functionsRegion, name));
    return QUrl(QStringLiteral("https://%1-%2.cloudfunctions.net/%3")
                    .arg(functionsRegion, projectId, name));
}

// Configured hosts replace the derived ones entirely. Otherwise the "-dsn" host comes first and
// the three numbered fallback hosts follow, so the order of the list carries meaning. The derived
// names need searchAppId, which load() requires exactly when searchHosts is empty.
QList<QUrl> HostedConfig::searchHostOrder() const {
    if (!searchHosts.isEmpty())
        return searchHosts;
    QList<QUrl> hosts{QUrl(QStringLiteral("https://%1-dsn.algolia.net").arg(searchAppId))};
    for (int i = 1; i <= 3; ++i)
        hosts.append(QUrl(QStringLiteral("https://%1-%2.algolianet.com").arg(searchAppId).arg(i)));
    return hosts;
}

// Returns a usable configuration or the first error met. The order matters: the backend choice
// decides whether anything else is read, type errors are reported before values are judged, and
// the environment is applied before the checks so that its values must pass them too.
Result<HostedConfig> HostedConfig::load(const QString& configDir, const QProcessEnvironment& env) {
    HostedConfig config;
    config.file = AppConfig::file(configDir, env);
    const auto read = AppConfig::readFile(config.file);
    if (!read)
        return read.error();
    const QJsonObject& root = *read;

    QString backend = QStringLiteral("embedded");
    Reader top(root, config.file);
    top.string("backend", backend);
    // A variable that is set wins over the file even when it is empty: with "hosted" in the file
    // and an empty TUNECRATE_BACKEND, the embedded backend is chosen. It does not hide a "backend"
    // of the wrong type, which is still reported below.
    if (env.contains(QStringLiteral("TUNECRATE_BACKEND")))
        backend = env.value(QStringLiteral("TUNECRATE_BACKEND")).trimmed();
    if (top.error())
        return *top.error();
    // The embedded backend returns before the "hosted" object is looked at, so mistakes in there
    // cannot keep it from starting.
    if (backend.isEmpty() || backend == QLatin1String("embedded"))
        return config;
    if (backend != QLatin1String("hosted"))
        return settingError(
            config.file,
            QStringLiteral("backend"),
            QStringLiteral("must be \"embedded\" or \"hosted\", not \"%1\"").arg(backend));
    config.backend = BackendKind::Hosted;

    const QJsonValue hostedValue = root.value(QLatin1String("hosted"));
    // An absent object is let through and read as an empty one, which ends in the error for the
    // missing project_id. An explicit null is refused here, unlike a null for a single setting.
    if (!hostedValue.isUndefined() && !hostedValue.isObject())
        return settingError(
            config.file, QStringLiteral("hosted"), QStringLiteral("is not an object"));
    Reader r(hostedValue.toObject(), config.file);
    r.string("project_id", config.projectId);
    r.string("api_key", config.apiKey);
    r.string("database", config.databaseId);
    r.string("firestore_emulator_host", config.firestoreEmulatorHost);
    r.string("auth_emulator_host", config.authEmulatorHost);
    r.string("functions_emulator_host", config.functionsEmulatorHost);
    r.stringList("insecure_emulator_hosts", config.insecureEmulatorHosts);
    r.string("oauth_client_id", config.oauthClientId);
    r.string("oauth_client_secret", config.oauthClientSecret);
    r.url("oauth_authorize_url", config.oauthAuthorizeUrl);
    r.url("oauth_token_url", config.oauthTokenUrl);
    r.string("storage_bucket", config.storageBucket);
    r.url("storage_url", config.storageBaseUrl);
    r.positiveInteger("storage_max_file_bytes", config.storageMaxFileBytes);
    r.string("search_app_id", config.searchAppId);
    r.string("search_api_key", config.searchApiKey);
    r.boolean("single_user_installation", config.singleUserInstallation);
    r.urlList("search_hosts", config.searchHosts);
    r.string("functions_region", config.functionsRegion);
    r.url("functions_url", config.functionsBaseUrl);
    // This must come before the value checks: a setting that failed to read still holds its
    // default, and the checks would judge that instead of what the user wrote.
    if (r.error())
        return *r.error();

    // As with the backend, a variable that is set but empty counts: it clears the host from the
    // file and sends the app back to the public service.
    if (env.contains(QStringLiteral("FIRESTORE_EMULATOR_HOST")))
        config.firestoreEmulatorHost =
            env.value(QStringLiteral("FIRESTORE_EMULATOR_HOST")).trimmed();
    if (env.contains(QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST")))
        config.authEmulatorHost =
            env.value(QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST")).trimmed();
    if (env.contains(QStringLiteral("FUNCTIONS_EMULATOR_HOST")))
        config.functionsEmulatorHost =
            env.value(QStringLiteral("FUNCTIONS_EMULATOR_HOST")).trimmed();

    // Names that go into request paths: nothing that could change the path.
    static const QRegularExpression projectPattern(QStringLiteral("^[a-z][a-z0-9-]{1,62}$"));
    static const QRegularExpression databasePattern(
        QStringLiteral("^(\\(default\\)|[a-z][a-z0-9-]{0,62})$"));
    // Two to 222 characters. Dots are allowed but not in first place, and a slash nowhere, so the
    // name stays a single path segment and cannot be "..".
    static const QRegularExpression bucketPattern(QStringLiteral("^[a-z0-9][a-z0-9._-]{1,221}$"));
    static const QRegularExpression appIdPattern(QStringLiteral("^[A-Za-z0-9]{1,64}$"));
    static const QRegularExpression regionPattern(QStringLiteral("^[a-z][a-z0-9-]{1,62}$"));

    // Adds the "hosted." prefix, so callers pass the bare key.
    const auto missing = [&](const char* key) {
        return settingError(config.file,
                            QStringLiteral("hosted.") + QLatin1String(key),
                            QStringLiteral("is missing"));
    };
    const auto malformed = [&](const char* key, const QString& why) {
        return settingError(config.file, QStringLiteral("hosted.") + QLatin1String(key), why);
    };

    // Required with emulators as well, because the project id is part of the database name and of
    // the emulator's function addresses.
    if (config.projectId.isEmpty())
        return missing("project_id");
    if (!projectPattern.match(config.projectId).hasMatch())
        return malformed(
            "project_id",
            QStringLiteral("is not a project id (lower-case letters, digits and \"-\")"));
    if (config.apiKey.isEmpty())
        return missing("api_key");
    if (!databasePattern.match(config.databaseId).hasMatch())
        return malformed("database", QStringLiteral("is not a database id"));
    if (!config.firestoreEmulatorHost.isEmpty() && !isHostAndPort(config.firestoreEmulatorHost))
        return malformed("firestore_emulator_host",
                         QStringLiteral("must be host:port (FIRESTORE_EMULATOR_HOST too)"));
    if (!config.authEmulatorHost.isEmpty() && !isHostAndPort(config.authEmulatorHost))
        return malformed("auth_emulator_host",
                         QStringLiteral("must be host:port (FIREBASE_AUTH_EMULATOR_HOST too)"));
    if (!config.functionsEmulatorHost.isEmpty() && !isHostAndPort(config.functionsEmulatorHost))
        return malformed("functions_emulator_host",
                         QStringLiteral("must be host:port (FUNCTIONS_EMULATOR_HOST too)"));
    // An emulator gets tokens and passwords in clear text: this computer
    // only, unless the host is named as allowed.
    const std::tuple<const char*, const char*, const QString*> emulators[] = {
        {"firestore_emulator_host", "FIRESTORE_EMULATOR_HOST", &config.firestoreEmulatorHost},
        {"auth_emulator_host", "FIREBASE_AUTH_EMULATOR_HOST", &config.authEmulatorHost},
        {"functions_emulator_host", "FUNCTIONS_EMULATOR_HOST", &config.functionsEmulatorHost}};
    // The allowance is compared with the whole "host:port" text, case included: listing
    // "devbox:8080" lets through neither "devbox:9090" nor "Devbox:8080". The formats were checked
    // above, so hostOf() finds a port to cut off here.
    for (const auto& [key, variable, host] : emulators) {
        if (host->isEmpty() || isLoopbackHost(hostOf(*host)) ||
            config.insecureEmulatorHosts.contains(*host))
            continue;
        return malformed(
            key,
            QStringLiteral("(or %1) is \"%2\", which is not on this computer: the emulator "
                           "would get identity tokens and passwords without TLS. Use a loopback "
                           "host (127.0.0.1, ::1, localhost), or name \"%2\" in "
                           "\"hosted.insecure_emulator_hosts\" to allow it")
                .arg(QLatin1String(variable), *host));
    }
    // A client id without a secret is accepted; only a secret that belongs to no client id is an
    // error.
    if (config.oauthClientId.isEmpty() && !config.oauthClientSecret.isEmpty())
        return malformed("oauth_client_secret", QStringLiteral("is set without oauth_client_id"));
    if (config.storageBucket.isEmpty())
        return missing("storage_bucket");
    if (!bucketPattern.match(config.storageBucket).hasMatch())
        return malformed("storage_bucket", QStringLiteral("is not a bucket name"));
    // The application id serves to derive host names, so with explicit search hosts it may be
    // absent and its format is not checked.
    if (config.searchHosts.isEmpty()) {
        if (config.searchAppId.isEmpty())
            return missing("search_app_id");
        if (!appIdPattern.match(config.searchAppId).hasMatch())
            return malformed("search_app_id",
                             QStringLiteral("is not an application id (letters and digits)"));
    }
    // The region becomes part of a host name or a path in functionUrl(), so it is checked even
    // when functions_url is set and would take precedence.
    if (!regionPattern.match(config.functionsRegion).hasMatch())
        return malformed("functions_region",
                         QStringLiteral("is not a region (lower-case letters, digits and \"-\")"));
    // A key in the file is every installation's: whoever holds it can leave
    // out the app's filter and read every user's records.
    if (!config.searchApiKey.isEmpty() && !config.singleUserInstallation)
        return malformed(
            "search_api_key",
            QStringLiteral("is set, but a search key in the configuration file lets whoever "
                           "holds it read every user's index records. Remove it: the app gets "
                           "a key of the signed-in user's own from the deployment's function. "
                           "Only where one person alone uses this installation, keep it and "
                           "set \"hosted.single_user_installation\": true"));
    return config;
}

} // namespace tc::hosted
