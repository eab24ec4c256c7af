/*
 * Checks where AppPaths puts the data and config folders and how it creates them. The table runs
 * AppPaths::resolve on a command line and an environment and expects the option to win over
 * TUNECRATE_DATA_DIR, which in turn wins over the XDG variables and HOME. Further tests cover the
 * inputs that resolve refuses. The last group skips resolve, builds AppPaths directly inside a
 * temporary folder and checks what ensureExists does on disk, including the folder's mode.
 */
#include "core/app/app_paths.h"
#include "support/store/file_modes.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace tc {
namespace {

// One row of the table: the input, the two folders expected from it and the rule that must have
// chosen them. Expected paths are compared as text, so they must be written without a trailing
// slash.
struct PathCase {
    const char* name;
    std::vector<const char*> args; // after the program name
    std::vector<std::pair<const char*, const char*>> env;
    const char* dataDir;
    const char* configDir;
    // Tells apart rules that could lead to the same folder, so a right path reached by the wrong
    // rule still fails.
    AppPaths::Origin origin;
};

class AppPathsResolve : public ::testing::TestWithParam<PathCase> {};

TEST_P(AppPathsResolve, ChoosesFolders) {
    const PathCase& c = GetParam();
    // The list starts with a program name because resolve takes the whole command line, as
    // QCoreApplication::arguments() gives it.
    QStringList args{QStringLiteral("tunecrate")};
    for (const char* a : c.args) {
        args << QString::fromUtf8(a);
    }
    QProcessEnvironment env;
    for (const auto& [k, v] : c.env) {
        env.insert(QString::fromUtf8(k), QString::fromUtf8(v));
    }
    const auto paths = AppPaths::resolve(args, env);
    // An ASSERT, because the lines below read through paths, which holds a value only on success.
    ASSERT_TRUE(paths.ok()) << paths.error().toString().toStdString();
    EXPECT_EQ(paths->dataDir, QString::fromUtf8(c.dataDir));
    EXPECT_EQ(paths->configDir, QString::fromUtf8(c.configDir));
    EXPECT_EQ(paths->origin, c.origin);
    // The preferences file belongs to the config folder, not the data folder, which matters in the
    // XDG cases where the two lie apart.
    EXPECT_EQ(paths->preferencesFile(),
              QString::fromUtf8(c.configDir) + QStringLiteral("/preferences.json"));
}

using O = AppPaths::Origin;

// With XDG, each folder is worked out alone: if only XDG_DATA_HOME is "/d", data goes to
// "/d/tunecrate" while config still falls back to HOME. An empty or relative XDG value counts as
// unset, and HOME isn't needed when both are given. A folder named by the option or
// TUNECRATE_DATA_DIR is used as it is, without "tunecrate" added, and config goes inside it: "/x/"
// gives "/x" and "/x/config". When the option is repeated, the last one counts.
INSTANTIATE_TEST_SUITE_P(
    Table,
    AppPathsResolve,
    ::testing::Values(
        PathCase{"XdgUnsetUsesHome",
                 {},
                 {{"HOME", "/home/u"}},
                 "/home/u/.local/share/tunecrate",
                 "/home/u/.config/tunecrate",
                 O::Xdg},
        PathCase{"XdgSet",
                 {},
                 {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c/"}},
                 "/d/tunecrate",
                 "/c/tunecrate",
                 O::Xdg},
        PathCase{"OnlyDataHomeSet",
                 {},
                 {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}},
                 "/d/tunecrate",
                 "/home/u/.config/tunecrate",
                 O::Xdg},
        PathCase{"EmptyAndRelativeXdgIgnored",
                 {},
                 {{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", "rel/c"}},
                 "/home/u/.local/share/tunecrate",
                 "/home/u/.config/tunecrate",
                 O::Xdg},
        PathCase{"XdgSetWithoutHome",
                 {},
                 {{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}},
                 "/d/tunecrate",
                 "/c/tunecrate",
                 O::Xdg},
        PathCase{"EnvironmentVariable",
                 {},
                 {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"TUNECRATE_DATA_DIR", "/t"}},
                 "/t",
                 "/t/config",
                 O::Environment},
        PathCase{"EmptyEnvironmentVariableIgnored",
                 {},
                 {{"HOME", "/home/u"}, {"TUNECRATE_DATA_DIR", ""}},
                 "/home/u/.local/share/tunecrate",
                 "/home/u/.config/tunecrate",
                 O::Xdg},
        PathCase{"CommandLine",
                 {"--data-dir", "/x/"},
                 {{"HOME", "/home/u"}},
                 "/x",
                 "/x/config",
                 O::CommandLine},
        PathCase{"CommandLineWithEquals",
                 {"--data-dir=/x"},
                 {{"HOME", "/home/u"}},
                 "/x",
                 "/x/config",
                 O::CommandLine},
        PathCase{"CommandLineBeatsEnvironment",
                 {"-platform", "offscreen", "--data-dir", "/x"},
                 {{"HOME", "/home/u"}, {"TUNECRATE_DATA_DIR", "/t"}},
                 "/x",
                 "/x/config",
                 O::CommandLine},
        PathCase{"LastDataDirWins",
                 {"--data-dir", "/x", "--data-dir=/y"},
                 {},
                 "/y",
                 "/y/config",
                 O::CommandLine},
        PathCase{"ProgramNameIsNotAnOption",
                 {},
                 {{"HOME", "/h"}},
                 "/h/.local/share/tunecrate",
                 "/h/.config/tunecrate",
                 O::Xdg}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(AppPathsResolveErrors, DataDirWithoutFolderIsRefused) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), QStringLiteral("/home/u"));
    // Three ways to leave the folder out: no argument after the option, nothing after the equals
    // sign, and an empty argument. HOME is set, so falling back to the XDG folders would succeed;
    // the test makes sure that resolve reports the mistake instead.
    for (const QStringList& args :
         {QStringList{QStringLiteral("tc"), QStringLiteral("--data-dir")},
          QStringList{QStringLiteral("tc"), QStringLiteral("--data-dir=")},
          QStringList{QStringLiteral("tc"), QStringLiteral("--data-dir"), QString()}}) {
        const auto paths = AppPaths::resolve(args, env);
        ASSERT_FALSE(paths.ok()) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(paths.error().code, ErrorCode::InvalidArgument);
    }
}

TEST(AppPathsResolveErrors, NoHomeAndNoXdgIsRefused) {
    // A default-constructed QProcessEnvironment is empty, so there is nothing to build a folder
    // from.
    const auto paths = AppPaths::resolve({QStringLiteral("tc")}, QProcessEnvironment());
    ASSERT_FALSE(paths.ok());
    EXPECT_EQ(paths.error().code, ErrorCode::InvalidArgument);
}

// The environment is empty here too, which shows that the option alone is enough and HOME isn't
// required.
TEST(AppPathsResolve, RelativeDataDirIsMadeAbsolute) {
    const auto paths = AppPaths::resolve(
        {QStringLiteral("tc"), QStringLiteral("--data-dir"), QStringLiteral("rel")},
        QProcessEnvironment());
    ASSERT_TRUE(paths.ok());
    // The relative path is taken from the process's working directory at the time of the call.
    EXPECT_EQ(paths->dataDir, QDir::current().absoluteFilePath(QStringLiteral("rel")));
}

TEST(AppPathsEnsureExists, CreatesBothFolders) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Not even the parent "a" exists yet, so the whole chain has to be created, and the config
    // folder lies inside the data folder.
    const AppPaths paths{tmp.filePath(QStringLiteral("a/data")),
                         tmp.filePath(QStringLiteral("a/data/config")),
                         AppPaths::Origin::CommandLine};
    ASSERT_TRUE(paths.ensureExists().ok());
    EXPECT_TRUE(QFileInfo(paths.dataDir).isDir());
    EXPECT_TRUE(QFileInfo(paths.configDir).isDir());
    EXPECT_TRUE(paths.ensureExists().ok()) << "existing folders are fine";
}

TEST(AppPathsEnsureExists, FailsWhenAFileIsInTheWay) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // An ordinary file stands where a parent folder is needed, so creating "file/data" fails
    // whatever rights the user running the tests has.
    QFile blocker(tmp.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const AppPaths paths{tmp.filePath(QStringLiteral("file/data")),
                         tmp.filePath(QStringLiteral("file/data/config")),
                         AppPaths::Origin::CommandLine};
    const Status status = paths.ensureExists();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, ErrorCode::Unavailable);
}

TEST(AppPathsEnsureExists, MakesTheDataFolderTheUsersAloneWhateverTheUmask) {
    // Under this umask a folder requested with 0777 would end up as 0755 (0777 & ~022), so the
    // 0700 expected below shows that ensureExists doesn't rely on the umask.
    const testing::UmaskScope umask(022);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const AppPaths paths{tmp.filePath(QStringLiteral("share/tunecrate")),
                         tmp.filePath(QStringLiteral("config/tunecrate")),
                         AppPaths::Origin::Xdg};
    ASSERT_TRUE(paths.ensureExists().ok());
    EXPECT_EQ(testing::modeOf(paths.dataDir), 0700);

    // A folder made by an older version, open to everyone, is tightened.
    testing::setMode(paths.dataDir, 0755);
    ASSERT_TRUE(paths.ensureExists().ok());
    EXPECT_EQ(testing::modeOf(paths.dataDir), 0700);
}

} // namespace
} // namespace tc
