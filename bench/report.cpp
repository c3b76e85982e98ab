// scalewash-bench-report: what a command costs the server, in one table.
//
//   scalewash-bench-report [--rounds N] [--commands N] [benchmark flags]
//       times every command path through the registry against its replay
//       floor, the plugin load against a bare parse plus logger, counts the
//       instructions of each path under callgrind and runs N (10^6)
//       commands in one process for the memory figures.
//   scalewash-bench-report --trace PATH
//       the host operations of one command down PATH ("confirmation",
//       "syntax", ...), which its replay issues again.
//   scalewash-bench-report --instructions
//       one scripted run of the simulated server under callgrind: each ELF
//       object's share of the command path's instructions, and the plugin
//       module's most costly functions.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include "bench/callgrind_profile.h"
#include "bench/replay.h"
#include "bench/scenarios.h"
#include "host/log.h"
#include "plugin/lifecycle.h"

namespace bench {
namespace {

// The plugin's callback, where callgrind collects: the command path.
constexpr const char kCommandFunction[] = "HandleColourCommand(AShooterPlayerController*, FString*, int, int)";
constexpr double kRatioGoal = 1.3;
constexpr double kShareGoal = 0.15;
constexpr double kLoadGoal = 2.0;

// ---- running programs -------------------------------------------------------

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
// its standard output, or stops the program when it fails.
std::string Run(const std::vector<std::string>& words, bool keep_stderr = true) {
    std::string command;
    for (const auto& word : words) {
        if (!command.empty()) command.push_back(' ');
        command.append(Quote(word));
    }
    std::fprintf(stderr, "+ %s\n", command.c_str());
    if (!keep_stderr) command += " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot start: " + command);
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    if (status != 0) throw std::runtime_error(fmt::format("exited with status {}: {}", status, command));
    return out;
}

std::filesystem::path TempDir(const char* what) {
    auto dir = std::filesystem::temp_directory_path() / fmt::format("scalewash-{}-{}", what, ::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::vector<std::string> Callgrind(const std::filesystem::path& out_file) {
    return {"valgrind", "--tool=callgrind", "--quiet", "--collect-atstart=no",
            std::string("--toggle-collect=") + kCommandFunction, "--callgrind-out-file=" + out_file.string()};
}

// ---- instructions -----------------------------------------------------------

// One profile per path, from the driver under callgrind.
std::map<std::string, Profile> PathProfiles(long commands) {
    const auto dir = TempDir("callgrind");
    auto words = Callgrind(dir / "paths.%p");
    words.push_back((ExecutableDir() / "scalewash-bench-driver").string());
    words.push_back("callgrind");
    words.push_back(std::to_string(commands));
    Run(words);
    std::map<std::string, Profile> profiles;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        Profile profile = ReadProfile(entry.path().string());
        const std::string prefix = "Client Request: ";
        if (profile.trigger.rfind(prefix, 0) == 0) profiles[profile.trigger.substr(prefix.size())] = std::move(profile);
    }
    std::filesystem::remove_all(dir);
    return profiles;
}

std::string ServerScript() {
    std::string script = "# The built-in world: Ada (team 1001) aims at her tamed Rexy.\n";
    for (int i = 0; i < 200; ++i) script += "/sdc 2 45\n";
    const char* refusals[] = {"/sdc x 45", "/sdc 2 300", "/sdc 9 45"};
    for (const char* line : refusals) {
        for (int i = 0; i < 20; ++i) script += std::string(line) + "\n";
    }
    script += ".aim Ada Wall\n";
    for (int i = 0; i < 20; ++i) script += "/sdc 2 45\n";
    script += ".aim Ada Raptor\n";
    for (int i = 0; i < 20; ++i) script += "/sdc 2 45\n";
    return script;
}

void PrintProfile(const Profile& profile, int functions) {
    std::printf("%-28s %14s %8s\n", "ELF object", "instructions", "share");
    std::vector<std::pair<std::string, std::uint64_t>> objects(profile.by_object.begin(), profile.by_object.end());
    std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [object, ir] : objects) {
        const std::string label = object == kPluginObject ? object + " (plugin)"
                                  : object == kHostObject ? object + " (host)"
                                                          : object;
        std::printf("%-28s %14llu %7.1f%%\n", label.c_str(), static_cast<unsigned long long>(ir),
                    100.0 * profile.Share(object));
    }
    std::printf("%-28s %14llu\n\n", "total", static_cast<unsigned long long>(profile.total));

    std::map<std::string, std::uint64_t> origins;
    for (const auto& f : profile.functions) {
        if (f.object == kPluginObject) origins[OriginOf(f.function)] += f.ir;
    }
    std::printf("inside %s, by origin of the code:\n", kPluginObject);
    for (const auto& [origin, ir] : origins) {
        std::printf("  %-10s %12llu %7.1f%% of the command path\n", origin.c_str(), static_cast<unsigned long long>(ir),
                    100.0 * static_cast<double>(ir) / static_cast<double>(profile.total));
    }
    std::printf("\nthe %d most costly functions of %s (self cost):\n", functions, kPluginObject);
    int shown = 0;
    for (const auto& f : profile.functions) {
        if (f.object != kPluginObject) continue;
        std::printf("  %10llu %6.2f%%  %.150s\n", static_cast<unsigned long long>(f.ir),
                    100.0 * static_cast<double>(f.ir) / static_cast<double>(profile.total), f.function.c_str());
        if (++shown == functions) break;
    }
    std::printf("\nthe %d most costly functions of the command path (self cost):\n", functions);
    shown = 0;
    for (const auto& f : profile.functions) {
        std::printf("  %10llu %6.2f%%  [%s] %.120s\n", static_cast<unsigned long long>(f.ir),
                    100.0 * static_cast<double>(f.ir) / static_cast<double>(profile.total), f.object.c_str(),
                    f.function.c_str());
        if (++shown == functions) break;
    }
}

int Instructions() {
    const auto dir = TempDir("server-callgrind");
    const auto script = dir / "commands.script";
    std::ofstream(script) << ServerScript();
    const auto out = dir / "server.callgrind";
    auto words = Callgrind(out);
    words.push_back((ExecutableDir() / "scalewash-server").string());
    words.push_back("--script");
    words.push_back(script.string());
    words.push_back("--json");
    const std::string events = Run(words);
    std::size_t replies = 0;
    for (std::size_t at = 0; (at = events.find("\"event\":\"reply\"", at)) != std::string::npos; ++at) ++replies;
    const Profile profile = ReadProfile(out.string());
    std::printf("Instructions of the command path (self cost inside %s),\n", kCommandFunction);
    std::printf("one scripted server run under callgrind: 300 commands, %zu replies\n", replies);
    std::printf("(200 confirmations, 20 each of the syntax, colour, region, aim and ownership refusals)\n\n");
    PrintProfile(profile, 25);
    std::printf("\nplugin module's own instructions: %.1f%% of the command path (goal <= %.0f%%)\n",
                100.0 * profile.Share(kPluginObject), 100.0 * kShareGoal);
    // The server writes its event stream from inside the host's reply and
    // colour-set calls, so that work falls inside the command path too.
    const auto server = profile.by_object.find("scalewash-server");
    if (server != profile.by_object.end() && server->second < profile.total) {
        const auto plugin = profile.by_object.find(kPluginObject);
        const double ir = plugin == profile.by_object.end() ? 0.0 : static_cast<double>(plugin->second);
        std::printf("without the server's own event stream (scalewash-server above): %.1f%%\n",
                    100.0 * ir / static_cast<double>(profile.total - server->second));
    }
    std::filesystem::remove_all(dir);
    return 0;
}

// ---- memory -----------------------------------------------------------------

std::map<std::string, long long> MemoryRun(long commands) {
    const std::string out =
        Run({(ExecutableDir() / "scalewash-bench-driver").string(), "memory", std::to_string(commands)});
    std::map<std::string, long long> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = std::stoll(line.substr(equals + 1));
    }
    return values;
}

// ---- timings ----------------------------------------------------------------

std::unique_ptr<Replay> current_replay;
std::string recorded_for;
std::uint64_t recorded_at_load = 0;

// The replay of the path last asked for; recorded anew whenever the path
// or the loaded module changes.
Replay& CurrentReplay(const Path& path) {
    Server& server = Server::Get();
    if (!current_replay || recorded_for != path.name || recorded_at_load != server.loads()) {
        current_replay.reset();
        current_replay = Replay::Record(server.controller(), sim::FromUtf8(path.line));
        recorded_for = path.name;
        recorded_at_load = server.loads();
    }
    return *current_replay;
}

// Timing with the trace on would time the host's recording: nothing may
// have been recorded.
void ExpectUntraced(const char* where) {
    if (!sim::TakeTrace().empty()) {
        std::fprintf(stderr, "bench: the host traced operations while %s was timed\n", where);
        std::exit(1);
    }
}

void CommandBench(benchmark::State& state, const Path* path) {
    Server& server = Server::Get();
    server.Prepare(*path);
    const std::u16string line = sim::FromUtf8(path->line);
    sim::TakeTrace();
    for (auto _ : state) server.Send(line);
    server.Drain();
    ExpectNoFaults(path->name);
    ExpectUntraced(path->name);
}

void ReplayBench(benchmark::State& state, const Path* path) {
    Server& server = Server::Get();
    server.Prepare(*path);
    const std::u16string line = CurrentReplay(*path).line();
    sim::TakeTrace();
    for (auto _ : state) server.Send(line);
    server.Drain();
    ExpectNoFaults(path->name);
    ExpectUntraced(path->name);
}

// A static copy of the plugin shell, as the module entry would run it.
void PluginLoadBench(benchmark::State& state) {
    Server& server = Server::Get();
    server.Unload();
    server.WriteConfig({});
    for (auto _ : state) {
        PluginLoad();
        PluginUnload();
    }
    ExpectNoFaults("the plugin load");
}

// What any plugin with a JSON config and a log channel pays.
void BareLoadBench(benchmark::State& state) {
    Server& server = Server::Get();
    server.Unload();
    server.WriteConfig({});
    const std::string file = server.config_file().string();
    for (auto _ : state) {
        std::ifstream in(file);
        nlohmann::json document;
        in >> document;
        benchmark::DoNotOptimize(document);
        const auto& sinks = GetLogSinks();
        auto logger = std::make_shared<spdlog::logger>("Scalewash", sinks.begin(), sinks.end());
        benchmark::DoNotOptimize(logger);
    }
}

// The whole module as the host loads it: dlopen, static start, attach,
// detach, teardown, dlclose.
void ModuleLoadBench(benchmark::State& state) {
    Server& server = Server::Get();
    server.Unload();
    server.WriteConfig({});
    for (auto _ : state) {
        server.Load();
        server.Unload();
    }
    ExpectNoFaults("the module load");
}

class Collector : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double ns = run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
            times[run.run_name.function_name].push_back(ns);
            std::fprintf(stderr, "bench: %-24s %10.1f ns  (%lld iterations)\n", run.run_name.function_name.c_str(), ns,
                         static_cast<long long>(run.iterations));
        }
    }
    std::map<std::string, std::vector<double>> times;
};

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Median of the ratios of each round's pair, run side by side.
double PairedRatio(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) ratios.push_back(a[i] / b[i]);
    return Median(ratios);
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

constexpr long kProfiledCommands = 200;

// Unregisters the replay and unloads the module while the host and the
// module's statics are all alive.
void Finish() {
    current_replay.reset();
    Server::Get().Unload();
}

int Trace(const std::string& name) {
    const Path& path = FindPath(name);
    Server& server = Server::Get();
    server.Prepare(path);
    const Replay& replay = CurrentReplay(path);
    std::printf("host operations of \"%s\" (%s), replayed as \"%s\":\n", path.line, path.name,
                sim::ToUtf8(replay.line()).c_str());
    for (const auto& operation : replay.operations()) std::printf("  %s\n", operation.c_str());
    Finish();
    return 0;
}

int Report(int rounds, long commands, double min_time) {
    std::fprintf(stderr, "bench: memory, %ld commands in one process\n", commands);
    const auto memory = MemoryRun(commands);
    std::fprintf(stderr, "bench: instructions of each path under callgrind\n");
    const auto profiles = PathProfiles(kProfiledCommands);

    std::fprintf(stderr, "bench: timings, %d rounds\n", rounds);
    for (int round = 0; round < rounds; ++round) {
        for (const auto& path : Paths()) {
            benchmark::RegisterBenchmark((std::string("command/") + path.name).c_str(), CommandBench, &path)
                ->MinTime(min_time)
                ->UseRealTime();
            benchmark::RegisterBenchmark((std::string("replay/") + path.name).c_str(), ReplayBench, &path)
                ->MinTime(min_time)
                ->UseRealTime();
        }
        benchmark::RegisterBenchmark("load/plugin", PluginLoadBench)->MinTime(min_time)->UseRealTime();
        benchmark::RegisterBenchmark("load/bare", BareLoadBench)->MinTime(min_time)->UseRealTime();
        benchmark::RegisterBenchmark("load/module", ModuleLoadBench)->MinTime(min_time)->UseRealTime();
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    Finish();
    auto& t = collector.times;

    std::printf("\nWhat a command costs the server (stand-in host, release build; times are medians of %d rounds)\n\n",
                rounds);
    std::printf("%-13s %10s %10s %9s %12s %12s\n", "path", "command", "replay", "cmd/rpl", "Ir/command", "plugin Ir");
    for (const auto& path : Paths()) {
        const auto& c = t["command/" + std::string(path.name)];
        const auto& r = t["replay/" + std::string(path.name)];
        const auto it = profiles.find(path.name);
        const std::string share =
            it == profiles.end() ? std::string("-") : fmt::format("{:.1f}%", 100.0 * it->second.Share(kPluginObject));
        const std::string ir =
            it == profiles.end() ? std::string("-") : std::to_string(it->second.total / kProfiledCommands);
        std::printf("%-13s %8.0f ns %7.0f ns %8.2f  %11s %11s\n", path.name, Median(c), Median(r), PairedRatio(c, r),
                    ir.c_str(), share.c_str());
    }
    const double plugin_load = Median(t["load/plugin"]);
    const double bare_load = Median(t["load/bare"]);
    const double load_ratio = PairedRatio(t["load/plugin"], t["load/bare"]);
    std::printf("\n%-34s %9.1f us\n", "PluginLoad + PluginUnload", plugin_load / 1000.0);
    std::printf("%-34s %9.1f us\n", "bare JSON parse + one logger", bare_load / 1000.0);
    std::printf("%-34s %9.2f\n", "load ratio", load_ratio);
    std::printf("%-34s %9.1f us   (dlopen to dlclose, for reference)\n", "module load + unload",
                Median(t["load/module"]) / 1000.0);

    const long long blocks_before = memory.at("live_blocks_before"), blocks_after = memory.at("live_blocks_after");
    const long long rss_before = memory.at("rss_kib_before"), rss_after = memory.at("rss_kib_after");
    std::printf("\n%-34s %9lld -> %lld\n", fmt::format("live host blocks, {} commands", memory.at("commands")).c_str(),
                blocks_before, blocks_after);
    std::printf("%-34s %9lld -> %lld KiB (%+lld KiB)\n", "resident memory", rss_before, rss_after,
                rss_after - rss_before);

    const double confirmation_ratio = PairedRatio(t["command/confirmation"], t["replay/confirmation"]);
    const auto confirmation = profiles.find("confirmation");
    const double confirmation_share =
        confirmation == profiles.end() ? 1.0 : confirmation->second.Share(kPluginObject);
    std::printf("\nGoals\n");
    std::printf("  command/replay, confirmation     %5.2f  <= %.1f    %s\n", confirmation_ratio, kRatioGoal,
                Verdict(confirmation_ratio <= kRatioGoal));
    std::printf("  plugin module's instructions     %4.1f%%  <= %.0f%%    %s\n", 100.0 * confirmation_share,
                100.0 * kShareGoal, Verdict(confirmation_share <= kShareGoal));
    std::printf("  growth over %lld commands     %lld blocks, %+lld KiB   %s\n", memory.at("commands"),
                blocks_after - blocks_before, rss_after - rss_before,
                Verdict(blocks_after == blocks_before && rss_after <= rss_before));
    std::printf("  load ratio                       %5.2f  <= %.1f    %s\n", load_ratio, kLoadGoal,
                Verdict(load_ratio <= kLoadGoal));
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    int rounds = 3;
    long commands = 1000000;
    double min_time = 0.2;
    bool instructions = false;
    std::string trace;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--instructions") {
            instructions = true;
        } else if (arg == "--trace" && i + 1 < argc) {
            trace = argv[++i];
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (arg == "--commands" && i + 1 < argc) {
            commands = std::atol(argv[++i]);
        } else if (arg == "--min-time" && i + 1 < argc) {
            min_time = std::atof(argv[++i]);
        } else {
            rest.push_back(argv[i]);
        }
    }
    try {
        if (instructions) return bench::Instructions();
        if (!trace.empty()) return bench::Trace(trace);
        int n = static_cast<int>(rest.size());
        benchmark::Initialize(&n, rest.data());
        if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 2;
        return bench::Report(rounds, commands, min_time);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "scalewash-bench-report: %s\n", error.what());
        return 1;
    }
}
