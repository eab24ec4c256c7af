/*
 * Checks how AppConfig::load turns a JSON file and a process environment into four addresses. The
 * parameterised test writes the case's text to the default file, builds an environment from the
 * case's pairs and compares all four fields, so a case states the complete result, including what
 * must stay empty. A separate test names the file through a variable. The folders are temporary
 * and the environments start out empty, so settings of the machine running the tests don't reach
 * the results.
 */
#include "core/app/app_config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tc {
namespace {

struct ConfigCase {
    const char* name;
    const char* file; // nullptr: no file
    // A pair with an empty value sets the variable to an empty string, which is not the same as
    // leaving the pair out: the first clears what the file says, the second keeps it.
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
        // The file object is local to this block, so its destructor flushes and closes the file
        // before load reads it.
        QFile out(AppConfig::defaultFile(dir.path()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.file);
    }
    QProcessEnvironment env;
    for (const auto& [key, value] : c.env)
        env.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    const AppConfig config = AppConfig::load(dir.path(), env);
    EXPECT_EQ(config.webAddress, QString::fromUtf8(c.web));
    EXPECT_EQ(config.helpAddress, QString::fromUtf8(c.help));
    EXPECT_EQ(config.storageDownloadPrefix, QString::fromUtf8(c.storagePrefix));
    EXPECT_EQ(config.audioProxyBaseUrl, QString::fromUtf8(c.proxyBase));
}

// Only the first address is padded with spaces, so the cases see both a value that needs trimming
// and one that must pass through unchanged.
const char* const kBoth =
    R"({"web_address": " https://a.example ", "help_address": "https://a.example/help"})";
const char* const kStreaming = R"({"storage_download_prefix": "https://dl.example/v0/b/bucket/o",)"
                               R"( "audio_proxy_base_url": " https://proxy.example/acct "})";

// Unusable input gives empty fields, not an error, and a wrong type costs only its own field: in
// AWrongTypeIsIgnored the number and the array are dropped while "h" is still read.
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
        ConfigCase{"NotJson", "web_address = x", {}, "", "", "", ""},
        ConfigCase{"NotAnObject", R"(["https://a.example"])", {}, "", "", "", ""},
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
    // This file object lives until the end of the test, so without the close its text could still
    // be in the buffer when load opens the file.
    out.close();
    QProcessEnvironment env;
    env.insert(QStringLiteral("TUNECRATE_CONFIG"), other);
    // No default file exists in the folder, so the value can only have come from the named one.
    EXPECT_EQ(AppConfig::load(dir.path(), env).helpAddress, QStringLiteral("https://help.example"));
}

} // namespace
} // namespace tc
