// scalewash-bench-driver: a small host program that loads the plugin module
// into the stand-in host and sends it commands, for what must run in a
// process of its own.
//
//   scalewash-bench-driver callgrind N   N commands of each path, under
//       callgrind: one profile dump per path, named after it
//   scalewash-bench-driver memory N      N commands over the paths; prints
//       live host blocks and resident memory before and after, key=value
#include <cstdio>
#include <cstdlib>
#include <string>

#include <valgrind/callgrind.h>

#include "bench/scenarios.h"

namespace {

int Callgrind(long commands) {
    auto& server = bench::Server::Get();
    for (const auto& path : bench::Paths()) {
        server.Prepare(path);
        const std::u16string line = sim::FromUtf8(path.line);
        for (int i = 0; i < 16; ++i) server.Send(line);
        server.Drain();
        CALLGRIND_ZERO_STATS;
        for (long i = 0; i < commands; ++i) server.Send(line);
        CALLGRIND_DUMP_STATS_AT(path.name);
        server.Drain();
    }
    bench::ExpectNoFaults("the callgrind run");
    server.Unload();
    return 0;
}

// Every path but the admin gate under one config that asks Permissions, so
// that the permission query runs too: Ada holds "Hidepaint" except for the
// permission refusal.
int Memory(long commands) {
    auto& server = bench::Server::Get();
    std::vector<const bench::Path*> cycle;
    for (const auto& path : bench::Paths()) {
        if (!path.settings.require_admin) cycle.push_back(&path);
    }
    std::vector<std::u16string> lines;
    for (const auto* path : cycle) lines.push_back(sim::FromUtf8(path->line));
    sim::Player* ada = sim::FindPlayer("Ada");
    const bench::Path* current = nullptr;
    auto send = [&](long i) {
        const std::size_t k = static_cast<std::size_t>(i) % cycle.size();
        bench::Path path = *cycle[k];
        path.settings = {false, true};
        if (current != cycle[k]) {
            server.Prepare(path);
            if (std::string(path.name) == "permission") {
                sim::Revoke(ada, "Hidepaint");
            } else {
                sim::Grant(ada, "Hidepaint");
            }
            current = cycle[k];
        }
        server.Send(lines[k]);
    };
    server.Prepare(bench::FindPath("permission"));  // loads with {false, true}
    const auto blocks_loaded = sim::Allocations().live_blocks;
    const long warm_up = 10000;
    for (long i = 0; i < warm_up; ++i) send(i);
    server.Drain();
    const auto blocks_before = sim::Allocations().live_blocks;
    const auto rss_before = bench::ResidentKiB();
    for (long i = 0; i < commands; ++i) send(warm_up + i);
    server.Drain();
    const auto blocks_after = sim::Allocations().live_blocks;
    const auto rss_after = bench::ResidentKiB();
    bench::ExpectNoFaults("the memory run");
    std::printf("commands=%ld\nwarm_up=%ld\nlive_blocks_loaded=%lld\nlive_blocks_before=%lld\nlive_blocks_after=%lld\n"
                "rss_kib_before=%lld\nrss_kib_after=%lld\n",
                commands, warm_up, static_cast<long long>(blocks_loaded), static_cast<long long>(blocks_before),
                static_cast<long long>(blocks_after), static_cast<long long>(rss_before),
                static_cast<long long>(rss_after));
    server.Unload();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: scalewash-bench-driver callgrind|memory N\n");
        return 2;
    }
    const std::string mode = argv[1];
    const long n = std::strtol(argv[2], nullptr, 10);
    if (mode == "callgrind") return Callgrind(n);
    if (mode == "memory") return Memory(n);
    std::fprintf(stderr, "scalewash-bench-driver: unknown mode '%s' (callgrind or memory)\n", mode.c_str());
    return 2;
}
