/*
 * Writes small configuration files to a temporary directory, loads them with a chosen environment
 * and checks the resulting settings or the refusal. Most tests build their JSON from one complete
 * hosted block and add the settings under test to it. Environment variables are handed in as an
 * argument, and the tests show where they take the place of the file's values. Refusals are
 * checked by error code and by the quoted setting name in the message, so rewording a message can
 * break a test even where the behaviour stays the same.
 */
#include "hosted/config/hosted_config.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tc::hosted {
namespace {

// gtest builds a new fixture for each test, so every test starts with an empty directory. Within
// one test the file stays until the next load replaces it.
class HostedConfigTest : public ::testing::Test {
protected:
    // Writes config.json and loads it with the given environment.
    Result<HostedConfig> load(const QByteArray& json, QProcessEnvironment env = {}) {
        // Truncating lets a test call this in a loop: a shorter configuration leaves no tail of
        // the longer one before it.
        QFile file(m_dir.filePath(QStringLiteral("config.json")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        // Closing flushes the text to disk, and the loader opens the file by its path right after.
        file.close();
        return HostedConfig::load(m_dir.path(), env);
    }

    // The extra text goes inside the hosted block, before its closing brace, so it has to start
    // with a comma or be empty. It may repeat a setting that is already there, such as the storage
    // bucket; those cases count on the later value being the one that is read.
    static QByteArray hosted(const QByteArray& extra) {
        return R"({"backend": "hosted", "hosted": {"project_id": "demo-test", "api_key": "k",
                   "storage_bucket": "demo-test.appspot.com", "search_app_id": "APP1")" +
               extra + "}}";
    }

    // Removes the directory and the file in it when the fixture is destroyed.
    QTemporaryDir m_dir;
};

TEST_F(HostedConfigTest, EmbeddedIsTheDefaultWithoutAFileOrKey) {
    // Has to come before the first call of the helper, which would create the file whose absence
    // is tested here.
    const auto noFile = HostedConfig::load(m_dir.path(), {});
    ASSERT_TRUE(noFile.ok());
    EXPECT_EQ(noFile->backend, BackendKind::Embedded);
    const auto noKey = load(R"({"web_address": "https://example.com"})");
    ASSERT_TRUE(noKey.ok());
    EXPECT_EQ(noKey->backend, BackendKind::Embedded);
}

// A file meant to say "hosted" that does not parse must not run the app
// embedded: it is refused, even where the environment chooses the backend.
TEST_F(HostedConfigTest, AFileThatIsNotJsonIsRefusedWhateverItChooses) {
    // Both closing braces are missing. What can be read of the text still says hosted, which makes
    // a silent fall back to the embedded backend the mistake to catch.
    const QByteArray cutOff = R"({"backend": "hosted", "hosted": {"project_id": "p1")";
    QProcessEnvironment embedded;
    embedded.insert(QStringLiteral("TUNECRATE_BACKEND"), QStringLiteral("embedded"));
    // The second round chooses the embedded backend by variable. The result must be the same
    // refusal, so the choice may not skip the parsing of the file.
    for (const QProcessEnvironment& env : {QProcessEnvironment(), embedded}) {
        const auto config = load(cutOff, env);
        ASSERT_FALSE(config.ok());
        EXPECT_EQ(config.error().code, ErrorCode::InvalidArgument);
        // (The parser's words are pinned in the AppConfig tests.)
        EXPECT_TRUE(config.error().message.startsWith(
            QStringLiteral("The configuration file %1 is not valid JSON: ")
                .arg(m_dir.filePath(QStringLiteral("config.json")))))
            << config.error().message.toStdString();
    }
}

TEST_F(HostedConfigTest, ACompleteHostedConfigurationGivesTheServiceAddresses) {
    const auto config = load(hosted(""));
    ASSERT_TRUE(config.ok()) << config.error().message.toStdString();
    EXPECT_EQ(config->backend, BackendKind::Hosted);
    // No database is set in the block, so the name ends in the default database of the project.
    EXPECT_EQ(config->databaseName(), QStringLiteral("projects/demo-test/databases/(default)"));
    EXPECT_EQ(config->firestoreRestBase(),
              QUrl(QStringLiteral("https://firestore.googleapis.com/v1/")));
    EXPECT_TRUE(config->firestoreUsesTls());
    EXPECT_EQ(config->identityToolkitBase(),
              QUrl(QStringLiteral("https://identitytoolkit.googleapis.com/v1/")));
    const QList<QUrl> hosts = config->searchHostOrder();
    // Without a list of search hosts in the file, the order is derived from the application id.
    // The first and the last entry are compared, because the position in the list is part of the
    // result.
    ASSERT_EQ(hosts.size(), 4);
    EXPECT_EQ(hosts[0], QUrl(QStringLiteral("https://APP1-dsn.algolia.net")));
    EXPECT_EQ(hosts[3], QUrl(QStringLiteral("https://APP1-3.algolianet.com")));
}

TEST_F(HostedConfigTest, EmulatorHostsComeFromTheFileOrTheSdkVariables) {
    QProcessEnvironment env;
    // The file names port 1 for the same emulator, so the port 8181 expected below proves that the
    // variable wins. The identity emulator has no variable here and comes from the file.
    env.insert(QStringLiteral("FIRESTORE_EMULATOR_HOST"), QStringLiteral("127.0.0.1:8181"));
    const auto config = load(
        hosted(
            R"(, "auth_emulator_host": "127.0.0.1:9099", "firestore_emulator_host": "127.0.0.1:1")"),
        env);
    ASSERT_TRUE(config.ok()) << config.error().message.toStdString();
    EXPECT_EQ(config->firestoreRestBase(), QUrl(QStringLiteral("http://127.0.0.1:8181/v1/")));
    EXPECT_EQ(config->firestoreGrpcTarget(), QStringLiteral("127.0.0.1:8181"));
    EXPECT_FALSE(config->firestoreUsesTls());
    // The emulator serves several services on one address, so the name of the real service becomes
    // the first part of the path.
    EXPECT_EQ(config->secureTokenUrl(),
              QUrl(QStringLiteral("http://127.0.0.1:9099/securetoken.googleapis.com/v1/token")));
}

TEST_F(HostedConfigTest, TheBackendVariableOverridesTheFile) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("TUNECRATE_BACKEND"), QStringLiteral("embedded"));
    // The file is a complete hosted configuration, so nothing but the variable can lead to the
    // embedded backend.
    const auto config = load(hosted(""), env);
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config->backend, BackendKind::Embedded);
}

// Each bad configuration is refused with a message naming the setting.
TEST_F(HostedConfigTest, AMissingOrInconsistentSettingIsNamed) {
    struct Case {
        QByteArray json;
        // Looked for together with its quotes, so the match is exact: "hosted" is not satisfied by
        // "hosted.project_id", and a name listed without the prefix must appear without it.
        const char* named;
    };
    // The cases with missing settings also fix the order of the checks: a project id alone is told
    // about the API key, and with both present the storage bucket is named next. Others sit at a
    // limit, such as port 99999 above the highest port 65535, or a largest file size of zero.
    const std::vector<Case> cases = {
        {R"({"backend": "cloud"})", "backend"},
        {R"({"backend": 3})", "backend"},
        {R"({"backend": "hosted"})", "hosted.project_id"},
        {R"({"backend": "hosted", "hosted": []})", "hosted"},
        {R"({"backend": "hosted", "hosted": {"project_id": "p1"}})", "hosted.api_key"},
        {R"({"backend": "hosted", "hosted": {"project_id": "../x", "api_key": "k"}})",
         "hosted.project_id"},
        {R"({"backend": "hosted", "hosted": {"project_id": "p1", "api_key": "k"}})",
         "hosted.storage_bucket"},
        {hosted(R"(, "database": "a/b")"), "hosted.database"},
        {hosted(R"(, "storage_bucket": "b/../c")"), "hosted.storage_bucket"},
        {hosted(R"(, "firestore_emulator_host": "localhost")"), "hosted.firestore_emulator_host"},
        {hosted(R"(, "auth_emulator_host": "h:99999")"), "hosted.auth_emulator_host"},
        {hosted(R"(, "oauth_client_secret": "x")"), "hosted.oauth_client_secret"},
        {hosted(R"(, "search_app_id": "")"), "hosted.search_app_id"},
        {hosted(R"(, "search_app_id": "a.b/c")"), "hosted.search_app_id"},
        {hosted(R"(, "search_api_key": "0123456789abcdef0123456789abcdef")"),
         "hosted.single_user_installation"},
        {hosted(R"(, "search_api_key": "k", "single_user_installation": false)"),
         "hosted.search_api_key"},
        {hosted(R"(, "single_user_installation": "yes")"), "single_user_installation"},
        {hosted(R"(, "functions_emulator_host": "h")"), "hosted.functions_emulator_host"},
        {hosted(R"(, "functions_region": "us/central1")"), "hosted.functions_region"},
        {hosted(R"(, "functions_url": "http://functions.example")"), "functions_url"},
        {hosted(R"(, "storage_url": "http://example.com/v0")"), "storage_url"},
        {hosted(R"(, "search_hosts": ["http://10.0.0.1"])"), "search_hosts"},
        {hosted(R"(, "api_key": 12)"), "api_key"},
        {hosted(R"(, "storage_max_file_bytes": 0)"), "storage_max_file_bytes"},
        {hosted(R"(, "storage_max_file_bytes": 1.5)"), "storage_max_file_bytes"},
        {hosted(R"(, "storage_max_file_bytes": "2 GiB")"), "storage_max_file_bytes"},
        {hosted(R"(, "insecure_emulator_hosts": "10.0.0.1:80")"), "insecure_emulator_hosts"},
    };
    for (const Case& c : cases) {
        const auto config = load(c.json);
        // An accepted configuration ends the test here, before its error is read. The JSON is
        // printed because the cases have no names.
        ASSERT_FALSE(config.ok()) << c.json.constData();
        EXPECT_EQ(config.error().code, ErrorCode::InvalidArgument);
        EXPECT_TRUE(
            config.error().message.contains(QStringLiteral("\"%1\"").arg(QLatin1String(c.named))))
            << c.json.constData() << " -> " << config.error().message.toStdString();
        EXPECT_TRUE(config.error().message.contains(QStringLiteral("config.json")));
    }
}

// The rows below are filled in by position, so the order of these fields matters. A row with a
// refused setting never has its warning count read.
struct EmulatorHostCase {
    const char* name;
    QByteArray settings;        // added to the hosted block
    const char* variable;       // FIRESTORE_EMULATOR_HOST, when set
    const char* refusedSetting; // named in the refusal; none: accepted
    qsizetype warnings;         // when accepted
};

// An emulator gets tokens and passwords without TLS: only on this computer,
// unless the configuration names the host, and then the app says so at start.
TEST_F(HostedConfigTest, AnEmulatorOffThisComputerNeedsItsHostNamedAndIsWarnedAbout) {
    // Loopback covers the whole 127 range, the IPv6 form and localhost in any case of letters. A
    // host is allowed by its address and port together: naming port 8081 does not allow 8080. A
    // host from the variable passes through the same check as one from the file.
    const std::vector<EmulatorHostCase> cases = {
        {"loopback address",
         R"(, "firestore_emulator_host": "127.0.0.1:8080")",
         nullptr,
         nullptr,
         0},
        {"other loopback address",
         R"(, "auth_emulator_host": "127.0.0.2:9099")",
         nullptr,
         nullptr,
         0},
        {"IPv6 loopback", R"(, "firestore_emulator_host": "[::1]:8080")", nullptr, nullptr, 0},
        {"localhost", R"(, "auth_emulator_host": "LocalHost:9099")", nullptr, nullptr, 0},
        {"remote document emulator",
         R"(, "firestore_emulator_host": "203.0.113.5:8080")",
         nullptr,
         "hosted.firestore_emulator_host",
         0},
        {"remote identity emulator by name",
         R"(, "auth_emulator_host": "emulators.example.com:9099")",
         nullptr,
         "hosted.auth_emulator_host",
         0},
        {"remote functions emulator",
         R"(, "functions_emulator_host": "203.0.113.5:5001")",
         nullptr,
         "hosted.functions_emulator_host",
         0},
        {"remote functions emulator allowed by name",
         R"(, "functions_emulator_host": "203.0.113.5:5001",
             "insecure_emulator_hosts": ["203.0.113.5:5001"])",
         nullptr,
         nullptr,
         1},
        {"remote emulator from the variable",
         "",
         "203.0.113.5:8080",
         "hosted.firestore_emulator_host",
         0},
        {"another host allowed than the one used",
         R"(, "firestore_emulator_host": "203.0.113.5:8080",
             "insecure_emulator_hosts": ["203.0.113.5:8081"])",
         nullptr,
         "hosted.firestore_emulator_host",
         0},
        {"remote emulator allowed by name",
         R"(, "firestore_emulator_host": "203.0.113.5:8080",
             "insecure_emulator_hosts": ["203.0.113.5:8080"])",
         nullptr,
         nullptr,
         1},
        {"both allowed, the variable's host too",
         R"(, "auth_emulator_host": "10.1.2.3:9099",
             "insecure_emulator_hosts": ["10.1.2.3:9099", "203.0.113.5:8080"])",
         "203.0.113.5:8080",
         nullptr,
         2},
    };
    for (const EmulatorHostCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so a variable set for one row does not carry over to the next.
        QProcessEnvironment env;
        if (c.variable)
            env.insert(QStringLiteral("FIRESTORE_EMULATOR_HOST"), QLatin1String(c.variable));
        const auto config = load(hosted(c.settings), env);
        if (c.refusedSetting) {
            ASSERT_FALSE(config.ok());
            EXPECT_EQ(config.error().code, ErrorCode::InvalidArgument);
            const QString message = config.error().message;
            EXPECT_TRUE(
                message.contains(QStringLiteral("\"%1\"").arg(QLatin1String(c.refusedSetting))))
                << message.toStdString();
            // The message must name the list that would allow the host as well as the refused
            // setting, so that the user learns how to proceed.
            EXPECT_TRUE(message.contains(QStringLiteral("\"hosted.insecure_emulator_hosts\"")))
                << message.toStdString();
            continue;
        }
        ASSERT_TRUE(config.ok()) << config.error().message.toStdString();
        const QStringList warnings = config->warnings();
        // One warning is expected for each remote emulator in use. In the last row the identity
        // host comes from the file and the document host from the variable, which makes two.
        ASSERT_EQ(warnings.size(), c.warnings) << warnings.join(QLatin1Char('|')).toStdString();
        for (const QString& warning : warnings) {
            EXPECT_TRUE(warning.contains(QStringLiteral("without TLS"))) << warning.toStdString();
            EXPECT_TRUE(warning.contains(QStringLiteral("config.json"))) << warning.toStdString();
        }
    }
}

// A search key in the file reaches every user's records: only an
// installation that says it has a single user may keep one.
TEST_F(HostedConfigTest, ASearchKeyIsKeptOnlyOnASingleUserInstallation) {
    // A hosted configuration without a search key is valid; the field is then empty and not an
    // error.
    const auto perUser = load(hosted(""));
    ASSERT_TRUE(perUser.ok()) << perUser.error().message.toStdString();
    EXPECT_TRUE(perUser->searchApiKey.isEmpty());

    const auto single =
        load(hosted(R"(, "search_api_key": "k1", "single_user_installation": true)"));
    ASSERT_TRUE(single.ok()) << single.error().message.toStdString();
    EXPECT_EQ(single->searchApiKey, QStringLiteral("k1"));

    // The same key as above without the single-user setting. Leaving the setting out counts as not
    // having a single user.
    const auto refused = load(hosted(R"(, "search_api_key": "k1")"));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().message.contains(QStringLiteral("\"hosted.search_api_key\"")))
        << refused.error().message.toStdString();
    EXPECT_TRUE(refused.error().message.contains(QStringLiteral("every user")))
        << refused.error().message.toStdString();
}

TEST_F(HostedConfigTest, TheFunctionsEmulatorComesFromTheFileOrTheVariable) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("FUNCTIONS_EMULATOR_HOST"), QStringLiteral("127.0.0.1:5002"));
    const auto config = load(hosted(R"(, "functions_emulator_host": "127.0.0.1:5001")"), env);
    ASSERT_TRUE(config.ok()) << config.error().message.toStdString();
    // The file says port 5001 and the variable 5002, so the variable wins. The path is made of the
    // project, the region and the function's name, with us-central1 as the region when none is
    // set.
    EXPECT_EQ(config->functionUrl(QStringLiteral("searchKey")).toString(),
              QStringLiteral("http://127.0.0.1:5002/demo-test/us-central1/searchKey"));
}

TEST_F(HostedConfigTest, TheLargestFileIsTwoGibibytesUnlessSet) {
    const auto byDefault = load(hosted(""));
    ASSERT_TRUE(byDefault.ok());
    // 2 * 1024 * 1024 * 1024 is 2147483648, one more than a signed 32-bit integer holds, so the
    // limit needs a 64-bit type.
    EXPECT_EQ(byDefault->storageMaxFileBytes, qint64{2147483648});
    // Lies above the unsigned 32-bit limit of 4294967295 too, so a value cut to 32 bits anywhere
    // on the way would show.
    const auto set = load(hosted(R"(, "storage_max_file_bytes": 5000000000)"));
    ASSERT_TRUE(set.ok()) << set.error().message.toStdString();
    EXPECT_EQ(set->storageMaxFileBytes, qint64{5000000000});
}

TEST_F(HostedConfigTest, LoopbackAddressesMayUsePlainHttp) {
    // The counterpart of the refused plain addresses above: the same two settings accept http when
    // the host is this computer, both as a number and as localhost.
    const auto config = load(hosted(R"(, "storage_url": "http://127.0.0.1:4000/v0",
        "search_hosts": ["http://localhost:1", "https://search.example.com"])"));
    ASSERT_TRUE(config.ok()) << config.error().message.toStdString();
    EXPECT_EQ(config->storageBaseUrl, QUrl(QStringLiteral("http://127.0.0.1:4000/v0")));
    // A list in the file replaces the four derived hosts; it is not added to them.
    EXPECT_EQ(config->searchHostOrder().size(), 2);
}

} // namespace
} // namespace tc::hosted
