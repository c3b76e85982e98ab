/*
 * Checks the host allocator through its counters and the faults it records. Tests on the fixture
 * compare against a baseline taken after a reset, and teardown demands that blocks and bytes
 * return to it. A bad free must change no counter and leave one message, which the test reads out
 * before teardown looks for leftovers.
 */
#include <functional>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "host/memory.h"
#include "host_test.h"

namespace {

using AllocatorTest = HostTest;
using ::testing::HasSubstr;

TEST_F(AllocatorTest, ABlockCountsAsLiveUntilItIsFreed) {
    void* block = FMemory::Malloc(24);
    sim::AllocStats live = sim::Allocations();
    EXPECT_EQ(live.live_blocks - start_.live_blocks, 1);
    // The 24 bytes asked for are what counts, with no rounding or header added.
    EXPECT_EQ(live.live_bytes - start_.live_bytes, 24);
    FMemory::Free(block);
}

TEST_F(AllocatorTest, BadFreesAreFaultsNamingThePointerAndFreeNothing) {
    static int not_a_block = 0;
    const struct {
        const char* name;
        std::function<void*()> pointer;
        const char* fault;
    } cases[] = {
        {"double free",
         [] {
             void* block = FMemory::Malloc(8);
             FMemory::Free(block);
             return block;
         },
         "double free of "},
        {"double free after many other blocks",
         [] {
             void* block = FMemory::Malloc(8);
             FMemory::Free(block);
             // A hundred later blocks come and go, so the first free has to be remembered beyond
             // the next allocation.
             for (int i = 0; i < 100; ++i) FMemory::Free(FMemory::Malloc(8));
             return block;
         },
         "double free of "},
        {"foreign pointer", [] { return static_cast<void*>(&not_a_block); }, "never gave"},
        {"inside a block", [] { return static_cast<void*>(static_cast<char*>(FMemory::Malloc(8)) + 4); }, "never gave"},
        {"null", [] { return static_cast<void*>(nullptr); }, "free of a null pointer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* pointer = c.pointer();
        // Taken after the pointer is made, so the valid Malloc and Free calls inside the lambda
        // stay out of the comparison.
        const sim::AllocStats before = sim::Allocations();
        FMemory::Free(pointer);
        const sim::AllocStats after = sim::Allocations();
        EXPECT_EQ(after.live_blocks, before.live_blocks);
        EXPECT_EQ(after.frees, before.frees);
        const std::vector<std::string> faults = read_.Faults();
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_THAT(faults[0], HasSubstr(c.fault));
        if (pointer != nullptr) {
            EXPECT_THAT(faults[0], HasSubstr(fmt::format("{}", pointer)));
        }
        // The refused free left this block live; stepping back the 4 bytes gives its start, and
        // without this free teardown would find 8 bytes too many.
        if (std::string(c.name) == "inside a block") FMemory::Free(static_cast<char*>(pointer) - 4);
    }
}

TEST_F(AllocatorTest, TheWorldsBlocksAreCountedApart) {
    sim::ActorSpec spec;
    spec.id = "rexy";
    spec.tamed_name = "Rexy";
    sim::AddActor(spec);
    const sim::AllocStats with_world = sim::Allocations();
    EXPECT_EQ(with_world.world_blocks, 1);
    EXPECT_EQ(with_world.live_blocks, start_.live_blocks);
}

TEST(AllocatorDeathTest, AbortOnFaultEndsTheProcessAtTheFault) {
    // The statement runs in a child process, so the abort switch stays unset for the tests that
    // expect faults to be recorded.
    EXPECT_DEATH(
        {
            sim::SetAbortOnFault(true);
            FMemory::Free(nullptr);
        },
        "free of a null pointer");
}

}  // namespace
