// scalewash-server: a simulated game server. It loads the real plugin module
// into the stand-in host, holds a world of players and creatures, and lets a
// person or a script chat as a player, printing everything that happens.
#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

#include "harness/config.h"
#include "harness/module_files.h"
#include "harness/session.h"
#include "harness/world.h"
#include "harness/world_file.h"
#include "server/arguments.h"
#include "server/check_config.h"
#include "server/console.h"
#include "server/console_text.h"
#include "server/events.h"
#include "server/input.h"
#include "server/platform.h"
#include "server/console_run.h"
#include "harness/replies.h"

namespace {

// --check-config: the plugin logged an error of its config.
constexpr int kExitConfigError = 1;
constexpr int kExitBadInput = 2;
// The run itself went through, but the host caught a fault or the plugin
// left host-allocator blocks behind.
constexpr int kExitUnbalanced = 3;
// --check-config: the plugin module does not load, or loads without
// registering a command or logging an error.
constexpr int kExitModuleUnusable = 4;

int Fail(const std::string& text) {
    // The text may quote a world's names or an argument: shown escaped.
    server::Tell(std::cerr, "error: " + text);
    return kExitBadInput;
}

// Keeps every event for the verdict of --check-config.
class Recorder final : public server::Printer {
public:
    void Print(const server::Event& event) override { events.push_back(event); }
    void Echo(const std::string&) override {}
    void Note(const std::string&) override {}
    std::vector<server::Event> events;
};

std::string Text(const server::Event& value) { return value.get<std::string>(); }

// Reads and checks a world file (see ReadInputFile for what cannot be read,
// harness::ParseWorldText for what a world file may not hold).
harness::World ReadWorldFile(const std::string& path) {
    std::string text;
    try {
        text = server::ReadInputFile(path, "world file");
    } catch (const server::InputError& error) {
        throw harness::WorldError(error.what());
    }
    try {
        return harness::ParseWorldText(text);
    } catch (const harness::WorldError& error) {
        throw harness::WorldError("world file " + path + ": " + error.what());
    }
}

// No file where the plugin module should be: the kit's Scalewash.dll sits
// beside its scalewash-server.exe.
std::string MissingPlugin(const std::filesystem::path& plugin) {
#if defined(_WIN32)
    const char* const server = "scalewash-server.exe";
#else
    const char* const server = "scalewash-server";
#endif
    return "there is no plugin module at " + harness::Utf8(plugin) + ": put " + harness::Utf8(plugin.filename()) +
           " beside " + server + " (or name the plugin's file with --plugin FILE)";
}

// Loads and unloads the plugin once, with `config_text` as its settings. The
// verdict: the command registered (exit 0, with a warning when no player can
// type it, or when it asks a Permissions module that is not there), else the
// error the plugin logged (exit 1), else the module is not usable (exit 4):
// it is missing, it did not load, with the system's reason, or it loaded and
// did nothing a plugin does.
int CheckConfig(harness::Session& session, const std::filesystem::path& plugin_file, const std::string& config_text,
                bool json) {
    const std::string& plugin = session.PluginPath();
    Recorder recorder;
    bool clean = false;
    std::optional<server::ConsoleRun::LoadFailure> load_failure;
    {
        server::ConsoleRun run(recorder, session, false);
        if (std::filesystem::is_regular_file(plugin_file)) {
            run.Load();
            load_failure = run.LastLoadFailure();
        } else {
            load_failure = server::ConsoleRun::LoadFailure{MissingPlugin(plugin_file), std::nullopt};
        }
        clean = run.Finish();
    }
    std::optional<server::Event> verdict;
    int exit_code = 0;
    for (const auto& event : recorder.events) {
        const std::string kind = Text(event["event"]);
        if (kind == "registered" && !verdict) {
            const std::string command = Text(event["command"]);
            std::vector<std::string> warnings;
            if (auto untypeable = server::UntypeableCommand(command)) warnings.push_back(*untypeable);
            const server::Gates gates = server::ReadGates(config_text);
            if (gates.require_permission && !sim::PermissionsModulePresent()) {
                warnings.push_back(server::MissingPermissionsWarning(gates));
            }
            verdict = server::CheckConfigRegistered(command, warnings);
        }
    }
    for (const auto& event : recorder.events) {
        const std::string kind = Text(event["event"]);
        if (kind == "log" && !verdict && (Text(event["level"]) == "error" || Text(event["level"]) == "critical")) {
            const std::string error = Text(event["text"]);
            if (const auto place = server::PlaceOfConfigError(config_text, error)) {
                verdict = server::CheckConfigError(
                    error, place->setting.empty() ? std::nullopt : std::optional(place->setting), place->detail);
            } else {
                verdict = server::CheckConfigError(error);
            }
            exit_code = kExitConfigError;
        }
    }
    if (!verdict) {
        verdict = load_failure ? server::CheckConfigUnusable(load_failure->reason, load_failure->code)
                               : server::CheckConfigUnusable(plugin +
                                                                 " loaded, but registered no command and logged "
                                                                 "no error: it is not the Scalewash plugin",
                                                             std::nullopt);
        exit_code = kExitModuleUnusable;
    }
    const auto printer =
        json ? server::MakeJsonPrinter(std::cout, std::cerr) : server::MakeTextPrinter(std::cout, false);
    printer->Print(*verdict);
    for (const auto& event : recorder.events) {
        const std::string kind = Text(event["event"]);
        if (kind == "fault" || (json && kind == "memory")) printer->Print(event);
    }
    if (!clean) {
        server::Tell(std::cerr, "the host caught a fault or the plugin left host-allocator blocks live");
        return kExitConfigError;
    }
    return exit_code;
}

// --list-replies: the test side's reply catalogue as one JSON object, the
// colours by name and each reply with its name, text, colour and whether it
// takes an argument (in place of its text's "{}").
server::Event ReplyCatalogue() {
    server::Event catalogue;
    catalogue["colours"] = server::Event::array();
    for (const auto& colour : harness::kColours) {
        catalogue["colours"].push_back({{"name", colour.name}, {"colour", colour.value}});
    }
    catalogue["replies"] = server::Event::array();
    const auto add = [&](const auto& reply, bool takes_argument) {
        catalogue["replies"].push_back(
            {{"name", reply.name}, {"text", reply.text}, {"colour", reply.colour}, {"takes_argument", takes_argument}});
    };
    for (const auto& reply : harness::kFixedReplies) add(reply, false);
    for (const auto& reply : harness::kArgumentReplies) add(reply, true);
    return catalogue;
}

// A relative path, a bare name too, names a file of the current folder: the
// system's loaders would look for one by that name in their own places first
// (the library path, the program's and the system's folders), so every path
// they are given is a whole one. Where the current folder cannot be told,
// the path as given.
std::filesystem::path WholePath(const std::string& utf8) {
    const std::filesystem::path given = harness::Utf8Path(utf8);
    std::error_code error;
    std::filesystem::path whole = std::filesystem::absolute(given, error);
    return error ? given : whole;
}

// The server's work, from the arguments to the end of the run; main then
// checks that what it printed was written.
int Serve(int argc, char** argv) {
    int exit_code = 0;
    const auto options = server::ParseArguments(server::Utf8Arguments(argc, argv), &exit_code);
    if (!options) return exit_code;
    if (options->list_replies) {
        std::cout << server::TerminalJson(ReplyCatalogue().dump()) << '\n';
        return 0;
    }

    const std::filesystem::path plugin = options->plugin.empty() ? harness::PluginPath() : WholePath(options->plugin);
    const std::string plugin_path = harness::Utf8(plugin);  // as the stand-in host takes it
    // --check-config tells a missing module as its verdict.
    if (options->check_config.empty() && !std::filesystem::is_regular_file(plugin)) return Fail(MissingPlugin(plugin));

    harness::World world;
    try {
        world = options->world.empty() ? harness::DefaultWorldFile() : ReadWorldFile(options->world);
    } catch (const harness::WorldError& error) {
        return Fail(error.what());
    }

    std::optional<server::Input> input;
    if (options->check_config.empty()) {
        try {
            input = options->script.empty() ? server::Input::FromStandardInput()
                                            : server::Input::FromScript(options->script);
        } catch (const server::InputError& error) {
            return Fail(error.what());
        }
    }

    std::optional<harness::Session> session;
    try {
        if (!options->game_dir.empty()) {
            session.emplace(harness::Session::Options{.game_dir = harness::Utf8Path(options->game_dir),
                                                      .plugin_path = plugin_path});
        } else {
            const std::string& config_file = options->check_config.empty() ? options->config : options->check_config;
            // Without a config file, the built-in config: the harness's default settings
            // (neither admin nor permission asked, "/sdc").
            const std::string config =
                config_file.empty() ? harness::ConfigText({}) : server::ReadInputFile(config_file, "config file");
            session.emplace(harness::Session::Options{.label = "server", .plugin_path = plugin_path});
            session->WriteConfig(config);
        }
    } catch (const std::exception& error) {
        return Fail(error.what());
    }

    harness::BuildWorld(world);

    if (!options->check_config.empty()) {
        const int verdict = CheckConfig(*session, plugin, session->ConfigText(), options->json);
        session.reset();
        return verdict;
    }

    const bool colour = !options->json && server::IsTerminal(stdout);
    if (colour) server::EnableTerminalColour();
    const auto printer =
        options->json ? server::MakeJsonPrinter(std::cout, std::cerr) : server::MakeTextPrinter(std::cout, colour);
    if (input->Interactive()) {
        // The first player's name is the world file's: shown escaped.
        std::cerr << "Scalewash simulated server: you chat as "
                  << (world.players.empty() ? "nobody" : server::Printable(world.players.front().spec.name))
                  << "; try /sdc 2 45. Type .help for more, .quit or end of input to stop.\n";
    }

    bool clean = false;
    {
        server::ConsoleRun run(*printer, *session);
        if (options->game_dir.empty() && !options->config.empty()) {
            // .load reads the operator's config file again, as a server reads
            // its plugin's config at each load; with --game-dir the plugin reads it where it lies.
            run.BeforeEachLoad([&] { session->WriteConfig(server::ReadInputFile(options->config, "config file")); });
        }
        run.Load();
        std::string line;
        // A stop, or an output that can no longer be written, ends the run.
        while (!server::StopRequested() && std::cout.good() && input->Next(line)) {
            if (!input->Interactive()) printer->Echo(line);
            if (const std::string fault = server::TextLineFault(line); !fault.empty()) {
                printer->Print(server::ErrorEvent("the input line " + fault));
                continue;
            }
            if (!run.Run(line)) break;
        }
        clean = run.Finish();
    }
    session.reset();
    if (!clean) {
        server::Tell(std::cerr,
                     "the host caught a fault or the plugin left host-allocator blocks live (see the events above)");
        return kExitUnbalanced;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const server::UnicodeConsole console;
    // From the start a signal ends the run as .quit does: one while a script
    // is checked or before the temporary game directory is made too (that
    // directory then goes with the run).
    server::StopOnSignals();
    int exit_code = Serve(argc, argv);
    std::cout.flush();
    server::CheckOutput(std::cout);
    if (const std::string failure = server::OutputFailure(); !failure.empty()) {
        // The events and verdicts are the run's result: one that could not be
        // written is a failed run (a closed pipe is not: that reader wanted no more).
        server::Tell(std::cerr, "error: cannot write the output: " + failure + "; the run stopped there");
        exit_code = kExitBadInput;
    }
    server::RunEnded();
    return exit_code;
}
