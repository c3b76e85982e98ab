// Running out of memory while the plugin opens its log channel must not take
// the host down: the Nth allocation of the opening fails, for every N, and
// each time the attach reports failure, registers nothing, and writes
// "std::bad_alloc" to the channel when the logger exists. On a static copy of
// the plugin's code, with a replaced operator new that counts.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "plugin/module_entry.h"
#include "plugin/log_channel.h"
#include "simhost/sim.h"

namespace {

// -1: never fail; otherwise the number of allocations still allowed.
std::atomic<long> g_allowed{-1};
std::atomic<long> g_count{0};

void* Allocate(std::size_t size) {
    ++g_count;
    long allowed = g_allowed.load();
    while (allowed >= 0) {
        if (g_allowed.compare_exchange_weak(allowed, allowed - 1)) {
            if (allowed == 0) throw std::bad_alloc();
            break;
        }
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

// How many allocations opening the channel makes when none fails.
long AllocationsOfOpening() {
    const long before = g_count.load();
    PluginLog().OpenLogChannel("Scalewash");
    const long made = g_count.load() - before;
    PluginLog().logger.reset();
    return made;
}

TEST(OutOfMemoryTest, EveryFailedAllocationOfTheChannelIsContained) {
    sim::ResetLogSinks();
    sim::TakeLogRecords();
    const long allocations = AllocationsOfOpening();
    ASSERT_GT(allocations, 0);
    for (long n = 0; n < allocations; ++n) {
        g_allowed.store(n);
        const int result = ModuleEntry(kProcessAttach);
        const bool failure_hit = g_allowed.exchange(-1) < 0;
        ASSERT_TRUE(failure_hit) << "allocation " << n;
        EXPECT_EQ(result, 0) << "allocation " << n;
        EXPECT_TRUE(sim::RegisteredCommands().empty()) << "allocation " << n;
        const auto records = sim::TakeLogRecords();
        if (PluginLog().logger) {
            ASSERT_EQ(records.size(), 1u) << "allocation " << n;
            EXPECT_EQ(records[0].level, "error");
            EXPECT_EQ(records[0].payload, "std::bad_alloc");
        } else {
            EXPECT_TRUE(records.empty());
        }
        PluginLog().logger.reset();
        sim::ResetLogSinks();
    }
    EXPECT_EQ(sim::Allocations().live_blocks, 0);
    EXPECT_TRUE(sim::Faults().empty());
}

}  // namespace
