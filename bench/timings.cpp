// scalewash-bench-timings: the time of one command down each path, as a
// Google Benchmark program. Every benchmark flag works, e.g.
//   scalewash-bench-timings --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// The report runs it with repetitions and random interleaving and takes each
// path's median.
#include <benchmark/benchmark.h>

#include "bench/scenarios.h"

namespace {

void CommandBench(benchmark::State& state, const bench::Path* path) {
    bench::Server& server = bench::Server::Get();
    server.Prepare(*path);
    const std::u16string line = sim::FromUtf8(path->line);
    for (auto _ : state) server.Send(line);
    const std::size_t traced = server.Drain();
    bench::ExpectNoFaults(path->name);
    // The trace is off: a traced operation would mean the host's tracing was
    // timed too. What the host records whether tracing is on or not (the
    // replies, the colour sets) is part of every command.
    if (traced != 0) state.SkipWithError("the host traced operations while the command was timed");
}

}  // namespace

int main(int argc, char** argv) {
    for (const auto& path : bench::Paths()) {
        benchmark::RegisterBenchmark((std::string("command/") + path.name).c_str(), CommandBench, &path)
            ->UseRealTime()
            ->Unit(benchmark::kNanosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::Server::Get().Unload();
    return 0;
}
