// scalewash-bench-memory N: N commands in one process, over every path but
// the admin gate under one config that asks Permissions (so the permission
// query runs too; Ada holds "Hidepaint" except for the permission refusal).
// Prints the live host blocks and the resident memory before and after the
// N commands, after a warm-up, one key=value a line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/scenarios.h"
#include "harness/memory.h"
#include "harness/world.h"

int main(int argc, char** argv) {
    const long commands = bench::CommandsArgument(argc, argv, "scalewash-bench-memory", "commands");
    auto& server = bench::Server::Get();
    std::vector<bench::Path> cycle;
    std::vector<std::u16string> lines;
    for (const auto& path : bench::Paths()) {
        if (path.settings.require_admin) continue;
        cycle.push_back(path);
        cycle.back().settings = {false, true};
        lines.push_back(sim::FromUtf8(path.line));
    }
    sim::Player* ada = sim::FindPlayer("Ada");
    std::size_t current = cycle.size();
    auto send = [&](long i) {
        const std::size_t k = static_cast<std::size_t>(i) % cycle.size();
        if (current != k) {
            server.Prepare(cycle[k]);
            harness::Revoke(ada, "Hidepaint");
            if (std::string(cycle[k].name) != "permission") harness::Grant(ada, "Hidepaint");
            current = k;
        }
        server.Send(lines[k]);
    };
    server.Prepare(cycle.front());  // loads with Permissions asked
    const auto blocks_loaded = sim::Allocations().live_blocks;
    const long warm_up = 10000;
    for (long i = 0; i < warm_up; ++i) send(i);
    server.Drain();
    const auto blocks_before = sim::Allocations().live_blocks;
    const auto rss_before = harness::ResidentKiB();
    for (long i = 0; i < commands; ++i) send(warm_up + i);
    server.Drain();
    const auto blocks_after = sim::Allocations().live_blocks;
    const auto rss_after = harness::ResidentKiB();
    bench::ExpectNoFaults("the memory run");
    std::printf(
        "commands=%ld\nwarm_up=%ld\nlive_blocks_loaded=%lld\nlive_blocks_before=%lld\nlive_blocks_after=%lld\n"
        "rss_kib_before=%lld\nrss_kib_after=%lld\n",
        commands, warm_up, static_cast<long long>(blocks_loaded), static_cast<long long>(blocks_before),
        static_cast<long long>(blocks_after), static_cast<long long>(rss_before), static_cast<long long>(rss_after));
    server.Unload();
    return 0;
}
