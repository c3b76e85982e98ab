// The plugin module loaded and unloaded (dlopen / dlclose, LoadLibraryW /
// FreeLibrary) many times in one process, as a host does when an operator
// reloads plugins: first with a good config, then with one that fails to load. Every cycle must really run the
// module's entry and teardown, leave no host-allocator block live, and the
// process must not grow.
//
// SCALEWASH_LOAD_CYCLES sets the number of cycles of each test.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/host_names.h"
#include "harness/memory.h"
#include "harness/plugin_test.h"
#include "tests/reliability/rounds.h"

#ifndef SCALEWASH_DEFAULT_LOAD_CYCLES
#  define SCALEWASH_DEFAULT_LOAD_CYCLES 10000
#endif

namespace harness {
namespace {

int Cycles() { return static_cast<int>(RoundsFromEnvironment("SCALEWASH_LOAD_CYCLES", SCALEWASH_DEFAULT_LOAD_CYCLES)); }

// Room for the allocators' and the loader's own caches to settle; a leak of
// even a few hundred bytes a cycle exceeds it over the cycles.
constexpr long kSlackKiB = 2048;

// Windows unmaps a module whose start failed at once; Linux keeps it loaded.
#if defined(_WIN32)
constexpr bool kLoaderRefusesFailedStart = true;
#else
constexpr bool kLoaderRefusesFailedStart = false;
#endif

struct Figures {
    double cycles_per_second;
    std::int64_t before_kib;
    std::int64_t after_kib;
};

class LoadCyclesTest : public PluginTest {
protected:
    // Runs the cycles, checking each with check (called while loaded, or
    // after a refused load); stops at the first cycle that fails. Memory is
    // sampled after a warm-up. start_fails: the config makes every start
    // fail, which the Windows loader answers by refusing the module.
    template <typename Check>
    Figures Cycle(int cycles, bool start_fails, Check check) {
        const int warm_up = cycles / 10 < 100 ? cycles / 10 : 100;
        std::int64_t before = 0;
        const auto began = std::chrono::steady_clock::now();
        for (int i = 0; i < cycles; ++i) {
            if (i == warm_up) before = ResidentKiB();
            void* module = sim::LoadModule(PluginPath().string());
            if (module == nullptr && !(start_fails && kLoaderRefusesFailedStart)) {
                ADD_FAILURE() << "cycle " << i << ": the module did not load";
                break;
            }
            if (module != nullptr && start_fails && kLoaderRefusesFailedStart) {
                ADD_FAILURE() << "cycle " << i << ": the loader took a module whose start failed";
                break;
            }
            const bool ok = check(i);
            // What came so far is read: its faults are examined here and the
            // record lets it go, so that it holds one cycle at a time (the
            // unload's entries stay for the next check).
            if (const auto faults = read_.Faults(); !faults.empty()) {
                ADD_FAILURE() << "cycle " << i << ": the host caught: " << faults.front();
                if (module != nullptr) sim::UnloadModule(module);
                break;
            }
            sim::ClearRecord();
            if (module != nullptr) sim::UnloadModule(module);
            if (!ok) break;
            if (sim::Allocations().live_blocks != 0) {
                ADD_FAILURE() << "cycle " << i << ": " << sim::Allocations().live_blocks
                              << " host-allocator blocks live after the unload";
                break;
            }
            if (!sim::RegisteredCommands().empty()) {
                ADD_FAILURE() << "cycle " << i << ": a registration outlived the module";
                break;
            }
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        return Figures{cycles / took.count(), before, ResidentKiB()};
    }

    static void Report(const char* what, int cycles, const Figures& f) {
        std::printf("[ figures  ] %s: %d cycles, %.0f cycles/s, resident %lld KiB after warm-up, %lld KiB at the end\n",
                    what, cycles, f.cycles_per_second, static_cast<long long>(f.before_kib),
                    static_cast<long long>(f.after_kib));
    }
};

TEST_F(LoadCyclesTest, GoodConfigCyclesLeaveNothingBehind) {
    session_->WriteConfig(ConfigText({.command = "/sdc"}));
    const int cycles = Cycles();
    const Figures f = Cycle(cycles, false, [this](int i) {
        // A module that stayed mapped would not register again.
        if (sim::RegisteredCommands() != std::vector<std::u16string>{u"/sdc"}) {
            ADD_FAILURE() << "cycle " << i << ": the load did not register \"/sdc\"";
            return false;
        }
        // The plugin writes nothing; the host notes the previous unload.
        const auto records = read_.LogRecords();
        if (records.size() != (i == 0 ? 0u : 1u) ||
            (i > 0 && records[0].payload != PluginUnloadedRecord(kPluginModule))) {
            ADD_FAILURE() << "cycle " << i << ": " << records.size() << " log records, the host's note of the "
                          << "previous unload expected alone";
            return false;
        }
        return true;
    });
    Report("good config", cycles, f);
    EXPECT_LE(f.after_kib - f.before_kib, kSlackKiB) << "the process grew over the cycles";
    ExpectCleanHost();
}

TEST_F(LoadCyclesTest, FailingConfigCyclesLeaveNothingBehind) {
    session_->WriteConfig(R"({"Scalewash": {"RequireAdmin": "no"}})");
    const int cycles = Cycles();
    const Figures f = Cycle(cycles, true, [this](int i) {
        // Beside the host's notes of the unload or the refused load, the
        // plugin's one record.
        auto records = read_.LogRecords();
        std::erase_if(records, [](const sim::ops::LogRecord& r) { return r.logger == kHostLogger; });
        if (!sim::RegisteredCommands().empty() || records.size() != 1 ||
            records[0].payload != "[json.exception.type_error.302] type must be boolean, but is string") {
            ADD_FAILURE() << "cycle " << i << ": the load did not fail as logged once, with nothing registered: "
                          << sim::RegisteredCommands().size() << " registered, " << records.size() << " records"
                          << (records.empty() ? std::string() : ", the first: " + records[0].payload);
            return false;
        }
        return true;
    });
    Report("failing config", cycles, f);
    EXPECT_LE(f.after_kib - f.before_kib, kSlackKiB) << "the process grew over the cycles";
    ExpectCleanHost();
}

}  // namespace
}  // namespace harness
