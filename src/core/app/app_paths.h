#pragma once

#include "core/values/error.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tc {

// Where the app keeps its files on this computer.
//
// Without an override the app follows the XDG base-directory rules:
//   data   = $XDG_DATA_HOME/tunecrate    (default ~/.local/share/tunecrate)
//   config = $XDG_CONFIG_HOME/tunecrate  (default ~/.config/tunecrate)
// An XDG variable that is unset, empty or not an absolute path is ignored, as
// the XDG rules ask.
//
// One folder can hold everything instead, chosen by the command-line option
// "--data-dir DIR" (or "--data-dir=DIR") or, failing that, by the environment
// variable TUNECRATE_DATA_DIR (empty counts as unset). Then:
//   data   = DIR
//   config = DIR/config
// The command line wins over the environment, and both win over XDG, so a
// one-off run can point elsewhere without touching the shell's setup. A
// relative DIR is taken relative to the current folder.
struct AppPaths {
    // Which rule chose the folders (for the start-up log line).
    enum class Origin { Xdg, Environment, CommandLine };

    QString dataDir;
    QString configDir;
    Origin origin = Origin::Xdg;

    // The file of the preferences store: configDir + "/preferences.json".
    QString preferencesFile() const;

    // Resolves the folders from the program's arguments (as
    // QCoreApplication::arguments() gives them: the program name first; other
    // options are ignored) and the environment. Creates nothing. Fails with
    // InvalidArgument when "--data-dir" has no folder after it, or when no
    // home folder is known and an XDG default is needed.
    static Result<AppPaths> resolve(const QStringList& arguments, const QProcessEnvironment& env);

    // resolve() with this process's arguments and environment.
    static Result<AppPaths> fromProcess();

    // Creates both folders (and their parents) if missing. The data folder
    // is the user's alone: made with mode 0700 whatever the umask, and set
    // to 0700 when it exists with another mode. Fails with Unavailable
    // naming the folder that could not be made or changed.
    Status ensureExists() const;

    friend bool operator==(const AppPaths&, const AppPaths&) = default;
};

} // namespace tc
