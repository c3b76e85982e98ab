// scalewash-bench-instructions N: N commands down each path, for callgrind
// started with --collect-atstart=no. Collection is zeroed before each path's
// commands and dumped after them under the path's name, so each profile holds
// that path's commands alone (after a warm-up of 16).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <valgrind/callgrind.h>

#include "bench/scenarios.h"

int main(int argc, char** argv) {
    const long commands = bench::CommandsArgument(argc, argv, "scalewash-bench-instructions", "commands of each path");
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
    bench::ExpectNoFaults("the instruction run");
    server.Unload();
    return 0;
}
