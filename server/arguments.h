// The server's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace server {

struct Options {
    // Paths in UTF-8 (see harness/module_files.h).
    std::string game_dir;      // "": a temporary game directory
    std::string config;        // copied into the temporary game directory; "": the built-in config
    std::string world;         // "": the built-in world
    std::string script;        // "": read standard input
    std::string check_config;  // not "": only check this config file
    std::string plugin;        // "": the module built beside the server
    bool json = false;
    bool list_replies = false;  // only print the reply catalogue
};

// The release's version, as --version prints it.
extern const char* const kVersion;

// Parses the arguments (UTF-8, the program's name first) with CLI11; every
// path in Options is UTF-8. On --help or --version it prints the help or the
// version and gives exit code 0; on a bad argument it prints one line on
// stderr and gives 2. Either way it returns nullopt, with the code in
// *exit_code.
std::optional<Options> ParseArguments(const std::vector<std::string>& arguments, int* exit_code);

}  // namespace server
