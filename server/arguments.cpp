/*
 * Turns the command line into an Options value, or into a printed message and an exit code.
 * ParseArguments declares the options to CLI11, each bound to a field of Options, then has
 * OptionWithoutValue scan the raw arguments for values that are empty or left out, and only then
 * lets CLI11 parse them. During that parse the two validators send each path through
 * CheckExisting, whose text becomes the error message. Help comes from kHelp rather than from
 * CLI11, so the table of value options, the CLI11 declarations and kHelp have to be kept in step
 * by hand.
 */
#include "server/arguments.h"
#include "server/console_text.h"
#include "server/input.h"
#include "harness/module_files.h"

#include <filesystem>
#include <iostream>
#include <system_error>

#include <CLI/CLI.hpp>

namespace server {

namespace {

// CLI11's messages are one sentence, but some span lines; keep them to one.
std::string OneLine(std::string text) {
    // "a\nb\r\n" first becomes "a b" with two spaces after it, and the trimming below then leaves
    // "a b".
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// CLI11's own file checks read the text in the ANSI code page on Windows;
// these read it as UTF-8, with CLI11's wording for a path that is not there
// and the reason for one that cannot be looked at (too long, a loop of links).
std::string CheckExisting(const std::string& text, bool directory) {
    std::error_code error;
    const auto status = std::filesystem::status(harness::Utf8Path(text), error);
    // Asked before exists(), which is false as well for a status that could not be obtained and
    // would have such a path reported as missing.
    if (const std::string reason = PathError(error); !reason.empty()) return "cannot use " + text + ": " + reason;
    if (!std::filesystem::exists(status))
        return (directory ? "Directory does not exist: " : "File does not exist: ") + text;
    if (directory && !std::filesystem::is_directory(status)) return "Directory is actually a file: " + text;
    // For a file only a directory is refused, so a pipe or a device passes as one.
    if (!directory && std::filesystem::is_directory(status)) return "File is actually a directory: " + text;
    // To CLI11 an empty string means the value passed; any other text is the reason it failed.
    return "";
}

// No name of their own: CLI11 would print it beside the option's value name.
const CLI::Validator kExistingFile([](std::string& text) { return CheckExisting(text, false); }, "");
// CLI11 hands a validator the text by reference so that it may rewrite it; CheckExisting takes it
// as const, so the path is stored as it was typed.
const CLI::Validator kExistingDirectory([](std::string& text) { return CheckExisting(text, true); }, "");

// The options that take a value. CLI11 takes whatever word follows one as its
// value, an option included ("--check-config --json FILE" would check a file
// named "--json"), and takes the next word too after an empty "--opt="; a
// value given as a word of its own never starts with '-' here, and no value
// is empty. "--check-config=-x.json" or "./-x.json" names such a file.
struct ValueOption {
    const char* name;
    const char* value;
};
// Each option declared with a value in ParseArguments belongs here too: one left out would escape
// the scan, and CLI11 could again take the next option as its value. Flags such as --json stay
// out, as no value follows them.
const ValueOption kValueOptions[] = {{"--game-dir", "DIR"}, {"--config", "FILE"},       {"--world", "FILE"},
                                     {"--script", "FILE"},  {"--check-config", "FILE"}, {"--plugin", "FILE"}};

// Returns the message for the first fault it meets, or an empty string when there is none. The
// scan starts at 1 because element 0 is the program's name.
std::string OptionWithoutValue(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.empty())
            return "an empty argument ('') was not expected: it is no option, and no option's value may be empty";
        for (const ValueOption& option : kValueOptions) {
            const std::string name = option.name;
            // Only the bare "--config=" is caught here. "--config=a.json" equals neither this nor
            // the plain name, so it passes through to CLI11.
            if (argument == name + "=") {
                return name + "= names no " + option.value + ": the value after the = is empty";
            }
            if (argument != name) continue;
            if (i + 1 == arguments.size()) return name + " needs a " + option.value;
            const std::string& next = arguments[i + 1];
            if (next.empty()) return name + " needs a " + option.value + ", but the argument after it is empty ('')";
            // A lone "-" is refused here as well.
            if (next.front() == '-') {
                return name + " needs a " + option.value + ", but the option " + next + " follows it; a " +
                       option.value + " of that name is ./" + next;
            }
            // With {program, --config, a.json, --json}, i moves from 1 to 2 here and the loop's
            // own step makes it 3, so the scan goes on at --json.
            ++i;  // the value
            break;
        }
    }
    return "";
}

// What --help prints: written out rather than CLI11's, so that it can say
// what each exit code means and which options go together.
const char* const kHelp =
    "Usage: scalewash-server [OPTIONS]\n"
    "A simulated game server: it loads the Scalewash plugin into a stand-in host and lets you chat\n"
    "as the players of a world (type .help at the prompt for the input lines).\n"
    "\n"
    "Options:\n"
    "  --game-dir DIR       the host's current directory: the plugin reads (and .load reads again)\n"
    "                       DIR/ArkApi/Plugins/Scalewash/config.json; not with --config or --check-config\n"
    "  --config FILE        the plugin's config, copied into a fresh temporary game directory, and\n"
    "                       copied again at each .load\n"
    "  --world FILE         a world file (JSON); default: the built-in world\n"
    "  --script FILE        read input lines from FILE instead of standard input\n"
    "  --json               print events as JSON lines\n"
    "  --check-config FILE  load the plugin with FILE as its config and say in one line whether the\n"
    "                       command was registered; not with --game-dir or --config. Exit code:\n"
    "                         0  the command was registered (with a warning when players cannot use it as it is)\n"
    "                         1  the plugin logged a config error, or the host caught a fault\n"
    "                         2  a bad argument, a file that cannot be read, or output that cannot be written\n"
    "                         4  the plugin module cannot be used (it does not load, or it is not the plugin)\n"
    "  --plugin FILE        the plugin module to load; default: the one built beside the server\n"
    "  --list-replies       print the reply catalogue the tests check the plugin's replies by, as\n"
    "                       JSON (each reply's name, text, colour and whether it takes an argument),\n"
    "                       and exit; with no other option\n"
    "  --version            the release's version\n"
    "  -h, --help           this text\n"
    "\n"
    "Exit code of a run: 0 it ended (.quit, the end of input, a signal) and left nothing behind;\n"
    "2 a bad argument, a world, script or config that cannot be used, or output that cannot be\n"
    "written; 3 the stand-in host caught a fault or the plugin left host-allocator blocks live.\n";

}  // namespace

// The extern declaration in the header gives this constant external linkage; without it, a const
// at namespace scope would be visible in this file alone.
const char* const kVersion = SCALEWASH_VERSION;

// `exit_code` must not be null: it is written on every path, with 0 when options are returned.
std::optional<Options> ParseArguments(const std::vector<std::string>& arguments, int* exit_code) {
    Options options;
    // The descriptions given to CLI11 from here on are not what --help prints, so a changed option
    // needs its text changed in kHelp too.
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
                                 "load the plugin with FILE as its config and say whether the "
                                 "command was registered (kHelp has the exit codes)")
                      ->check(kExistingFile)
                      ->type_name("FILE");
    app.add_option("--plugin", options.plugin, "the plugin module to load; default: the one built with the server")
        ->check(kExistingFile)
        ->type_name("FILE");
    auto* list_replies = app.add_flag("--list-replies", options.list_replies,
                                      "print the reply catalogue the tests use, as JSON, and exit");
    app.set_version_flag("--version", std::string("scalewash-server ") + kVersion + " (Scalewash plugin " + kVersion +
                                          ", stand-in host)");
    // CLI11 makes an exclusion work both ways, so one call for each pair is enough: at most one of
    // --game-dir, --config and --check-config can be given.
    config->excludes(game_dir);
    check->excludes(game_dir);
    check->excludes(config);
    // Looked up by name, so this has to come after the options are declared: CLI11 throws for a
    // name it does not know yet. A new option must be added to the list to be refused beside
    // --list-replies.
    for (const char* other : {"--game-dir", "--config", "--world", "--script", "--json", "--check-config", "--plugin"})
        list_replies->excludes(std::string(other));

    // Comes before the parse, as CLI11 would accept these cases. It therefore also wins over
    // --help: "--config --help" is an error with code 2, not a request for the help.
    if (const std::string error = OptionWithoutValue(arguments); !error.empty()) {
        Tell(std::cerr, "error: " + error + " (see --help)");
        *exit_code = 2;
        return std::nullopt;
    }
    // Holds pointers into the strings of `arguments`, which stay unchanged until the parse is
    // over.
    std::vector<const char*> argv;
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    // CLI11 reports help and version by throwing, and both types derive from ParseError, so their
    // handlers have to stand before the general one; otherwise --help would end as an error with
    // code 2.
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        std::cout << kHelp;
        *exit_code = 0;
        return std::nullopt;
    } catch (const CLI::CallForVersion& version) {
        *exit_code = app.exit(version);
        return std::nullopt;
    } catch (const CLI::ParseError& error) {
        // Unknown options, failed path checks and excluded pairs all arrive here, and the code is
        // 2 for each of them in place of CLI11's own numbers.
        Tell(std::cerr, "error: " + OneLine(error.what()) + " (see --help)");
        *exit_code = 2;
        return std::nullopt;
    }
    *exit_code = 0;
    return options;
}

}  // namespace server
