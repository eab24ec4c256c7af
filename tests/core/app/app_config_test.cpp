/*
 * Checks how AppConfig turns a JSON file and environment variables into addresses. Each test works
 * in its own temporary folder and passes in its own QProcessEnvironment, so the machine's settings
 * cannot reach the result. The first part covers values that load, from the default path or a
 * named one; the last test covers files that are refused, where readFile() and load() have to give
 * the same message.
 */
#include "core/app/app_config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tc {
namespace {

// One row of the table: the input (`file`, `env`) and the four addresses that must come out, ""
// for one that stays empty.
struct ConfigCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    const char* file; // nullptr: no file
    // A pair with an empty value clears what the file says; leaving the pair out keeps it.
    std::vector<std::pair<const char*, const char*>> env;
    const char* web;
    const char* help;
    const char* storagePrefix;
    const char* proxyBase;
};

class AppConfigTest : public testing::TestWithParam<ConfigCase> {};

TEST_P(AppConfigTest, ReadsTheFileAndLetsTheEnvironmentOverrideIt) {
    const ConfigCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    if (c.file) {
        // load() looks at this same path for the same folder. `out` closes at the end of the
        // block, which flushes the text before it is read.
        QFile out(AppConfig::defaultFile(dir.path()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.file);
    }
    // Starts empty, not as a copy of the process's environment, so a variable set on the
    // developer's machine cannot change a case.
    QProcessEnvironment env;
    for (const auto& [key, value] : c.env)
        env.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    const auto loaded = AppConfig::load(dir.path(), env);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message.toStdString();
    const AppConfig& config = *loaded;
    EXPECT_EQ(config.webAddress, QString::fromUtf8(c.web));
    EXPECT_EQ(config.helpAddress, QString::fromUtf8(c.help));
    EXPECT_EQ(config.storageDownloadPrefix, QString::fromUtf8(c.storagePrefix));
    EXPECT_EQ(config.audioProxyBaseUrl, QString::fromUtf8(c.proxyBase));
}

const char* const kBoth =
    R"({"web_address": " https://a.example ", "help_address": "https://a.example/help"})";
const char* const kStreaming = R"({"storage_download_prefix": "https://dl.example/v0/b/bucket/o",)"
                               R"( "audio_proxy_base_url": " https://proxy.example/acct "})";

// A value of the wrong type costs only its own key: with 3 for the web address and "h" for the
// help address, the first comes out as "", the second as "h", and loading still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    AppConfigTest,
    testing::Values(
        ConfigCase{"NoFile", nullptr, {}, "", "", "", ""},
        ConfigCase{"BothFromTheFileTrimmed",
                   kBoth,
                   {},
                   "https://a.example",
                   "https://a.example/help",
                   "",
                   ""},
        ConfigCase{"EnvironmentWins",
                   kBoth,
                   {{"TUNECRATE_WEB_ADDRESS", "https://b.example"}},
                   "https://b.example",
                   "https://a.example/help",
                   "",
                   ""},
        ConfigCase{"AnEmptyVariableClears",
                   kBoth,
                   {{"TUNECRATE_HELP_ADDRESS", ""}},
                   "https://a.example",
                   "",
                   "",
                   ""},
        ConfigCase{"AWrongTypeIsIgnored",
                   R"({"web_address": 3, "help_address": "h", "audio_proxy_base_url": []})",
                   {},
                   "",
                   "h",
                   "",
                   ""},
        ConfigCase{"OnlyTheEnvironment",
                   nullptr,
                   {{"TUNECRATE_WEB_ADDRESS", "https://c.example"}},
                   "https://c.example",
                   "",
                   "",
                   ""},
        ConfigCase{"StreamingFromTheFileTrimmed",
                   kStreaming,
                   {},
                   "",
                   "",
                   "https://dl.example/v0/b/bucket/o",
                   "https://proxy.example/acct"},
        ConfigCase{"StreamingFromTheEnvironment",
                   kStreaming,
                   {{"TUNECRATE_STORAGE_DOWNLOAD_PREFIX", "https://other.example/v0/b/b2/o"},
                    {"TUNECRATE_AUDIO_PROXY_BASE_URL", ""}},
                   "",
                   "",
                   "https://other.example/v0/b/b2/o",
                   ""}),
    [](const testing::TestParamInfo<ConfigCase>& param) { return std::string(param.param.name); });

TEST(AppConfig, AnotherFileCanBeNamed) {
    QTemporaryDir dir;
    const QString other = QDir(dir.path()).filePath(QStringLiteral("elsewhere.json"));
    QFile out(other);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(R"({"help_address": "https://help.example"})");
    // `out` lives until the end of the test, so it is closed by hand to get the text to disk
    // before load().
    out.close();
    QProcessEnvironment env;
    env.insert(QStringLiteral("TUNECRATE_CONFIG"), other);
    const auto config = AppConfig::load(dir.path(), env);
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config->helpAddress, QStringLiteral("https://help.example"));
}

// A file that is there but cannot be used is refused with a sentence that
// names it and says what is wrong, down to where the parser stopped.
TEST(AppConfig, AnUnusableFileIsRefusedWithWhatIsWrongAndWhere) {
    struct Case {
        const char* name;
        QByteArray text; // empty with `folder`: a folder where the file should be
        bool folder;
        const char* problem; // after "The configuration file <path> "
    };
    // Columns count from 1, offsets from 0. In the missing-comma case the third line starts at
    // offset 24, so offset 27 is column 27 - 24 + 1 = 4. The cut-off text is 53 characters long
    // and its second line starts at 22, so the parser stops at the very end, at column 53 - 22 + 1
    // = 32.
    const std::vector<Case> cases = {
        {"not JSON at all",
         "web_address = x",
         false,
         "is not valid JSON: illegal value at line 1, column 2 (offset 1)."},
        {"a missing comma on the third line",
         "{\n  \"backend\": \"hosted\"\n  \"hosted\": {}\n}\n",
         false,
         "is not valid JSON: unterminated object at line 3, column 4 (offset 27)."},
        {"cut off",
         "{\"backend\": \"hosted\",\n \"hosted\": {\"project_id\": \"p1\"}",
         false,
         "is not valid JSON: unterminated object at line 2, column 32 (offset 53)."},
        {"empty", "", false, "is not valid JSON: illegal value at line 1, column 1 (offset 0)."},
        {"a list",
         R"(["https://a.example"])",
         false,
         "must hold a JSON object ({ ... }), not a list."},
        {"a folder", "", true, "cannot be read (file to open is a directory)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = AppConfig::defaultFile(dir.path());
        if (c.folder) {
            // Makes a folder at the file's own path, so that the path exists but cannot be opened
            // as a file.
            ASSERT_TRUE(QDir().mkpath(file));
        } else {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.text);
        }
        const auto read = AppConfig::readFile(file);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().code, ErrorCode::InvalidArgument);
        EXPECT_EQ(read.error().message.toStdString(),
                  "The configuration file " + file.toStdString() + " " + c.problem);
        // load() must pass the error on unchanged instead of going on with an empty configuration.
        const auto loaded = AppConfig::load(dir.path(), QProcessEnvironment());
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().message, read.error().message);
    }
    QTemporaryDir none;
    const auto missing = AppConfig::readFile(AppConfig::defaultFile(none.path()));
    ASSERT_TRUE(missing.ok()) << "a missing file is no error";
    EXPECT_TRUE(missing->isEmpty());
}

} // namespace
} // namespace tc
