// The server's command line.
#pragma once

#include <optional>
#include <string>

namespace server {

struct Options {
    std::string game_dir;      // "": a temporary game directory
    std::string config;        // copied into the temporary game directory; "": the built-in config
    std::string world;         // "": the built-in world
    std::string script;        // "": read standard input
    std::string check_config;  // not "": only check this config file
    std::string plugin;        // "": the module built beside the server
    bool json = false;
};

// Parses the arguments with CLI11. On --help it prints the help and gives
// exit code 0; on a bad argument it prints one line on stderr and gives 2.
// Either way it returns nullopt, with the code in *exit_code.
std::optional<Options> ParseArguments(int argc, char** argv, int* exit_code);

}  // namespace server
