#pragma once

#include <optional>

// The options answered without starting the app: "--version" (prints
// "Tunecrate <version>", the version the settings drawer shows) and "--help"
// or "-h" (prints the usage), both on stdout. Returns the exit status when
// the arguments ask for one of them, nothing otherwise. Reads only `argv`:
// it needs no display and touches no data folder. The word after
// "--data-dir" is a folder name, not an option.
std::optional<int> answerInformationOptions(int argc, const char* const* argv);
