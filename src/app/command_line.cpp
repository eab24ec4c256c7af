/*
 * Answers the options that only print something, working on the raw arguments. The first of them
 * in the command line wins and gives exit code 0; an empty result means that nothing was printed
 * and the start can go on. Unknown arguments are passed over without a message.
 */
#include "command_line.h"

#include "core/app/app_version.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "Usage: tunecrate [--data-dir DIR] [--demo]\n"
    "\n"
    "Organise sets, playlists and tracks of audio, with markers and notes.\n"
    "\n"
    "Options:\n"
    "  --data-dir DIR  keep all data and preferences in DIR (also TUNECRATE_DATA_DIR)\n"
    "  --demo          give each user who signs in a demo library (once)\n"
    "  --version       print the version and exit\n"
    "  -h, --help      print this help and exit\n"
    "\n"
    "Starting the app again on the same data folder brings its window to the front.\n";

} // namespace

std::optional<int> answerInformationOptions(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--data-dir") == 0) {
            // Skips the folder, so in "--data-dir --help" the second word counts as a folder name
            // and no help is printed.
            ++i;
        } else if (std::strcmp(arg, "--version") == 0) {
            std::printf("Tunecrate %s\n", qPrintable(tc::getAppVersion()));
            return 0;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    return std::nullopt;
}
