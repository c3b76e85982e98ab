#include "server/arguments.h"
#include "tests/support/module_files.h"

#include <filesystem>
#include <iostream>
#include <system_error>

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

// CLI11's own file checks read the text in the ANSI code page on Windows;
// these read it as UTF-8, with CLI11's wording.
std::string CheckExisting(const std::string& text, bool directory) {
    std::error_code error;
    const auto status = std::filesystem::status(testing_support::Utf8Path(text), error);
    if (!std::filesystem::exists(status))
        return (directory ? "Directory does not exist: " : "File does not exist: ") + text;
    if (directory && !std::filesystem::is_directory(status)) return "Directory is actually a file: " + text;
    if (!directory && std::filesystem::is_directory(status)) return "File is actually a directory: " + text;
    return "";
}

const CLI::Validator kExistingFile([](std::string& text) { return CheckExisting(text, false); }, "FILE", "FILE");
const CLI::Validator kExistingDirectory([](std::string& text) { return CheckExisting(text, true); }, "DIR", "DIR");

// The options that take a value. CLI11 takes whatever word follows one as its
// value, an option included ("--check-config --json FILE" would check a file
// named "--json"); a value given as a word of its own never starts with '-'
// here. "--check-config=-x.json" or "./-x.json" names such a file.
struct ValueOption {
    const char* name;
    const char* value;
};
const ValueOption kValueOptions[] = {{"--game-dir", "DIR"}, {"--config", "FILE"},       {"--world", "FILE"},
                                     {"--script", "FILE"},  {"--check-config", "FILE"}, {"--plugin", "FILE"}};

std::string OptionTakenAsValue(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        const std::string& next = arguments[i + 1];
        for (const ValueOption& option : kValueOptions) {
            if (arguments[i] == option.name && !next.empty() && next.front() == '-') {
                return std::string(option.name) + " needs a " + option.value + ", but the option " + next +
                       " follows it; a " + option.value + " of that name is ./" + next;
            }
        }
    }
    return "";
}

}  // namespace

const char* const kVersion = SCALEWASH_VERSION;

std::optional<Options> ParseArguments(const std::vector<std::string>& arguments, int* exit_code) {
    Options options;
    CLI::App app{
        "scalewash-server: a simulated game server that loads the Scalewash plugin and lets you\n"
        "chat as its players (type .help at the prompt)."};
    app.name("scalewash-server");

    auto* game_dir = app.add_option("--game-dir", options.game_dir,
                                    "the host's current directory; the plugin reads "
                                    "DIR/ArkApi/Plugins/Scalewash/config.json")
                         ->check(kExistingDirectory)
                         ->type_name("DIR");
    auto* config =
        app.add_option("--config", options.config, "a config.json to copy into a fresh temporary game directory")
            ->check(kExistingFile)
            ->type_name("FILE");
    app.add_option("--world", options.world, "a world file (JSON); default: the built-in world")
        ->check(kExistingFile)
        ->type_name("FILE");
    app.add_option("--script", options.script, "read input lines from FILE instead of standard input")
        ->check(kExistingFile)
        ->type_name("FILE");
    app.add_flag("--json", options.json, "print events as JSON lines");
    auto* check = app.add_option("--check-config", options.check_config,
                                 "load the plugin with FILE as its config, say whether the command "
                                 "was registered, exit 0 (it was) or 1")
                      ->check(kExistingFile)
                      ->type_name("FILE");
    app.add_option("--plugin", options.plugin, "the plugin module to load; default: the one built with the server")
        ->check(kExistingFile)
        ->type_name("FILE");
    app.set_version_flag("--version", std::string("scalewash-server ") + kVersion + " (Scalewash plugin " + kVersion +
                                          ", stand-in host)");
    config->excludes(game_dir);
    check->excludes(game_dir);
    check->excludes(config);

    if (const std::string error = OptionTakenAsValue(arguments); !error.empty()) {
        std::cerr << "scalewash-server: error: " << error << " (see --help)\n";
        *exit_code = 2;
        return std::nullopt;
    }
    std::vector<const char*> argv;
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp& help) {
        *exit_code = app.exit(help);
        return std::nullopt;
    } catch (const CLI::CallForVersion& version) {
        *exit_code = app.exit(version);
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
