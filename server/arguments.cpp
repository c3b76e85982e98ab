#include "server/arguments.h"

#include <iostream>

#include <CLI/CLI.hpp>

namespace server {

namespace {

// CLI11's messages are one sentence, but some span lines; keep them to one.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

std::optional<Options> ParseArguments(int argc, char** argv, int* exit_code) {
    Options options;
    CLI::App app{"scalewash-server: a simulated game server that loads the Scalewash plugin and lets you\n"
                 "chat as its players (type .help at the prompt)."};
    app.name("scalewash-server");

    auto* game_dir = app.add_option("--game-dir", options.game_dir,
                                    "the host's current directory; the plugin reads "
                                    "DIR/ArkApi/Plugins/Scalewash/config.json")
                         ->check(CLI::ExistingDirectory)
                         ->type_name("DIR");
    auto* config = app.add_option("--config", options.config,
                                  "a config.json to copy into a fresh temporary game directory")
                       ->check(CLI::ExistingFile)
                       ->type_name("FILE");
    app.add_option("--world", options.world, "a world file (JSON); default: the built-in world")
        ->check(CLI::ExistingFile)
        ->type_name("FILE");
    app.add_option("--script", options.script, "read input lines from FILE instead of standard input")
        ->check(CLI::ExistingFile)
        ->type_name("FILE");
    app.add_flag("--json", options.json, "print events as JSON lines");
    auto* check = app.add_option("--check-config", options.check_config,
                                 "load the plugin with FILE as its config, say whether the command "
                                 "was registered, exit 0 (it was) or 1")
                      ->check(CLI::ExistingFile)
                      ->type_name("FILE");
    app.add_option("--plugin", options.plugin, "the plugin module to load; default: the one built with the server")
        ->check(CLI::ExistingFile)
        ->type_name("FILE");
    config->excludes(game_dir);
    check->excludes(game_dir);
    check->excludes(config);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        *exit_code = app.exit(help);
        return std::nullopt;
    } catch (const CLI::ParseError& error) {
        std::cerr << "scalewash-server: error: " << OneLine(error.what()) << " (see --help)\n";
        *exit_code = 2;
        return std::nullopt;
    }
    *exit_code = 0;
    return options;
}

}  // namespace server
