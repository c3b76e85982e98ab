// scalewash-bench-report: what a command costs the server, in one table.
// It runs the three benchmark programs beside it and puts their figures
// together:
//   scalewash-bench-timings       each path's median time (Google Benchmark,
//                                 repetitions with random interleaving)
//   scalewash-bench-instructions  under callgrind: each path's instructions
//                                 per command and the plugin module's share
//   scalewash-bench-memory        live host blocks and resident memory over
//                                 10^6 commands
// Flags it does not know (--benchmark_...) go to the timings.
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "bench/callgrind_profile.h"
#include "bench/scenarios.h"
#include "harness/module_files.h"

namespace bench {
namespace {

// The command's handler, where callgrind collects: the command path.
constexpr const char kCommandFunction[] = "HandleColourCommand(AShooterPlayerController*, FString*, int, int)";

// Defaults for flags not given. profiled counts commands for each path and commands counts one
// whole memory run; callgrind executes code many times slower, so raising profiled costs far more
// time per command.
struct Options {
    int repetitions = 5;
    double min_time = 0.2;
    long commands = 1000000;
    long profiled = 200;
    std::vector<std::string> benchmark_flags;
};

// Makes one word literal for the shell that popen starts. Inside single quotes only the quote
// itself is special, so each one closes the quoting, adds an escaped quote and reopens it: it's
// becomes 'it'\''s'. An empty word gives '' and stays an argument. Without this, the spaces,
// parentheses and asterisks of kCommandFunction would be read as shell syntax.
std::string Quote(const std::string& word) {
    std::string quoted(1, '\'');
    for (const char c : word) {
        if (c == '\'') {
            quoted.append("'\\''");
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

// Runs the command, printing it first as every step of ./dev does; returns
// its standard output, or throws when it fails.
std::string Run(const std::vector<std::string>& words) {
    std::string command;
    for (const auto& word : words) {
        if (!command.empty()) command.push_back(' ');
        command.append(Quote(word));
    }
    // Progress goes to stderr, so that stdout carries nothing but the table.
    std::fprintf(stderr, "+ %s\n", command.c_str());
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot start: " + command);
    std::string out;
    char buffer[4096];
    // The pipe is read to its end before pclose waits; a child that filled an unread pipe would
    // block and never exit.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    // This is the wait status from pclose, not the plain exit code: on Linux a program that
    // returns 1 shows as 256. A child killed by a signal, or a failed pclose (-1), is nonzero too
    // and also throws.
    if (status != 0) throw std::runtime_error(fmt::format("exited with status {}: {}", status, command));
    return out;
}

std::string Program(const char* name) { return (harness::ExecutableDir() / name).string(); }

// "command/confirmation" -> its median real time in ns.
std::map<std::string, double> MedianTimes(const Options& options) {
    std::vector<std::string> words = {Program("scalewash-bench-timings"),
                                      fmt::format("--benchmark_repetitions={}", options.repetitions),
                                      fmt::format("--benchmark_min_time={}", options.min_time),
                                      "--benchmark_enable_random_interleaving=true",
                                      "--benchmark_report_aggregates_only=true",
                                      "--benchmark_format=json"};
    // The caller's flags come after the fixed ones. Whatever they add, stdout must remain a single
    // JSON document, because the parse below throws on anything else.
    words.insert(words.end(), options.benchmark_flags.begin(), options.benchmark_flags.end());
    const auto document = nlohmann::json::parse(Run(words));
    std::map<std::string, double> medians;
    for (const auto& run : document.at("benchmarks")) {
        // Each aggregate of a path is an entry of its own (mean, median, standard deviation), and
        // only the median is kept. An entry without these fields falls back to an empty text and
        // is skipped.
        if (run.value("run_type", "") == "aggregate" && run.value("aggregate_name", "") == "median") {
            if (run.value("time_unit", "ns") != "ns") throw std::runtime_error("the timings are not in ns");
            std::string name = run.at("run_name").get<std::string>();  // "command/aim/real_time"
            // UseRealTime adds this suffix to the registered name. Erasing from it to the end
            // turns "command/aim/real_time" into "command/aim", the key that Report looks up.
            if (const auto slash = name.rfind("/real_time"); slash != std::string::npos) name.erase(slash);
            medians[name] = run.at("real_time").get<double>();
        }
    }
    return medians;
}

// One profile per path, named after it.
std::map<std::string, Profile> PathProfiles(long commands) {
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("scalewash-callgrind-{}", ::getpid());
    // The process id keeps reports that run at the same time apart, but ids are reused: files left
    // under the same name would otherwise be read below as profiles of this run.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Collection starts off and is toggled on entering and leaving the handler, so start-up,
    // plugin loading and the host's chat dispatch stay out of the counts. The function name must
    // match the handler's signature as callgrind prints it. Valgrind itself replaces %p with the
    // process id.
    Run({"valgrind", "--tool=callgrind", "--quiet", "--collect-atstart=no",
         std::string("--toggle-collect=") + kCommandFunction, "--callgrind-out-file=" + (dir / "paths.%p").string(),
         Program("scalewash-bench-instructions"), std::to_string(commands)});
    std::map<std::string, Profile> profiles;
    const std::string prefix = "Client Request: ";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        Profile profile = ReadProfile(entry.path().string());
        // A dump that the measured program asked for has a trigger such as "Client Request: aim"
        // and is stored under "aim". Dumps with another trigger, such as the one at program end,
        // belong to no path and are passed over.
        if (profile.trigger.rfind(prefix, 0) == 0) profiles[profile.trigger.substr(prefix.size())] = std::move(profile);
    }
    std::filesystem::remove_all(dir);
    return profiles;
}

// Reads the program's output as key=value lines: "warm_up=1000" stores 1000 under "warm_up". Lines
// without an equals sign are ignored, a repeated key keeps its last value, and a value that does
// not start with a number makes stoll throw.
std::map<std::string, long long> MemoryRun(long commands) {
    std::map<std::string, long long> values;
    std::istringstream lines(Run({Program("scalewash-bench-memory"), std::to_string(commands)}));
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = std::stoll(line.substr(equals + 1));
    }
    return values;
}

int Report(const Options& options) {
    std::fprintf(stderr, "bench: timings, %d repetitions in random order\n", options.repetitions);
    // The three programs run one after another, so none competes with another for the processor
    // while it is measured. Each throws on failure, so the table is printed only once all the
    // figures are there.
    const auto times = MedianTimes(options);
    std::fprintf(stderr, "bench: instructions of each path under callgrind, %ld commands each\n", options.profiled);
    const auto profiles = PathProfiles(options.profiled);
    std::fprintf(stderr, "bench: memory over %ld commands in one process\n", options.commands);
    const auto memory = MemoryRun(options.commands);

    std::printf("\nWhat a command costs the server (stand-in host, release build)\n");
    std::printf("median of %d repetitions; instructions inside the command handler, under callgrind\n\n",
                options.repetitions);
    std::printf("%-13s %12s %14s %14s\n", "path", "median time", "Ir/command", "plugin's Ir");
    // Paths() sets the rows and their order, and both maps are joined to it by name. A path
    // without a figure, for instance one left out by a benchmark filter, keeps its row and shows
    // "-".
    for (const auto& path : Paths()) {
        const auto time = times.find(std::string("command/") + path.name);
        const auto profile = profiles.find(path.name);
        const std::string ns = time == times.end() ? "-" : fmt::format("{:.0f} ns", time->second);
        // total covers all the profiled commands of the path: 1,000,000 instructions over 200
        // commands give 5000 for each.
        const std::string ir =
            profile == profiles.end() ? "-" : std::to_string(profile->second.total / options.profiled);
        const std::string share =
            profile == profiles.end()
                ? "-"
                : fmt::format("{:.1f}%", 100.0 * profile->second.Share(harness::PluginFileName()));
        std::printf("%-13s %12s %14s %14s\n", path.name, ns.c_str(), ir.c_str(), share.c_str());
    }
    // at() throws on a missing key, so a figure the memory program did not print ends the report
    // with an error instead of passing as zero.
    const long long blocks_before = memory.at("live_blocks_before"), blocks_after = memory.at("live_blocks_after");
    const long long rss_before = memory.at("rss_kib_before"), rss_after = memory.at("rss_kib_after");
    std::printf("\nmemory over %lld commands (after %lld to warm up):\n", memory.at("commands"), memory.at("warm_up"));
    std::printf("  %-24s %lld -> %lld (%+lld)\n", "live host blocks", blocks_before, blocks_after,
                blocks_after - blocks_before);
    std::printf("  %-24s %lld -> %lld KiB (%+lld KiB)\n", "resident memory", rss_before, rss_after,
                rss_after - rss_before);
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    bench::Options options;
    CLI::App app{
        "scalewash-bench-report: each command path's median time, instructions per command and the "
        "plugin module's share of them, and memory over many commands, in one table. Flags it does not "
        "know (--benchmark_...) go to scalewash-bench-timings."};
    app.name("scalewash-bench-report");
    // Unknown flags are kept for the loop below instead of failing the parse.
    app.allow_extras();
    app.add_option("--repetitions", options.repetitions, "repetitions of each timing")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    app.add_option("--min-time", options.min_time, "least seconds of each repetition")
        ->check(CLI::Range(0.001, 1000.0))
        ->capture_default_str();
    app.add_option("--commands", options.commands, "commands of the memory run")
        ->check(CLI::Range(1L, 1000000000L))
        ->capture_default_str();
    app.add_option("--profiled", options.profiled, "commands of each path under callgrind")
        ->check(CLI::Range(1L, 1000000L))
        ->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        // CallForHelp derives from ParseError, so it has to be caught first; exit prints the help
        // and returns 0.
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        std::string text = error.what();
        for (char& c : text) {
            if (c == '\n') c = ' ';
        }
        std::fprintf(stderr, "scalewash-bench-report: error: %s (see --help)\n", text.c_str());
        return 2;
    }
    for (const auto& extra : app.remaining()) {
        // Searching from position 0 tests the prefix alone. A value must be joined with an equals
        // sign: in "--benchmark_filter aim" the separate word "aim" is refused here with exit code
        // 2.
        if (extra.rfind("--benchmark_", 0) != 0) {
            std::fprintf(stderr, "scalewash-bench-report: error: unknown argument %s (see --help)\n", extra.c_str());
            return 2;
        }
        options.benchmark_flags.push_back(extra);
    }
    try {
        return bench::Report(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "scalewash-bench-report: %s\n", error.what());
        return 1;
    }
}
