// Running out of memory must not take the host down. While the plugin opens
// its log channel: the Nth allocation of the opening fails, for every N, and
// each time the attach reports failure, registers nothing, and writes
// "std::bad_alloc" to the channel when the logger exists. While a command
// runs: the Nth allocation of the command fails, for every N and every path
// to a reply, and each time no exception reaches the host, nothing is sent,
// one error record "std::bad_alloc" is written and the host allocator is
// balanced. On a static copy of the plugin's code, with a replaced operator
// new that counts (in the host's code as well, on Linux).
#include <atomic>
#include <filesystem>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(_WIN32)
#  include <windows.h>
#endif

#include "command/permissions_binding.h"
#include "plugin/lifecycle.h"
#include "plugin/module_entry.h"
#include "plugin/log_channel.h"
#include "settings/plugin_settings.h"
#include "simhost/sim.h"
#include "tests/support/plugin_fixture.h"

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

std::string ProgramFile() {
#if defined(_WIN32)
    wchar_t buffer[32768] = {};
    GetModuleFileNameW(nullptr, buffer, 32768);
    return testing_support::Utf8(std::filesystem::path(buffer));
#else
    return testing_support::Utf8(std::filesystem::canonical("/proc/self/exe"));
#endif
}

// One way through the command: the world it meets and the line it gets.
struct CommandPath {
    const char* name;
    const char* line;
    const char* aim;         // actor id
    bool holds_permission;
    bool replies;            // a path that ends without a reply is swept too
};

const CommandPath kPaths[] = {
    {"confirmation", "/sdc 2 45", "Rexy", true, true},
    {"permission refusal", "/sdc 2 45", "Rexy", false, true},
    {"too few pieces", "/sdc 2", "Rexy", true, true},
    {"no number", "/sdc x 45", "Rexy", true, true},
    {"colour refusal", "/sdc 2 300", "Rexy", true, true},
    {"region refusal", "/sdc 9 45", "Rexy", true, true},
    {"aim refusal", "/sdc 2 45", "Hut", true, true},
    {"ownership refusal", "/sdc 2 45", "Wild", true, true},
    {"dead creature", "/sdc 2 45", "Dead", true, false},
};

class CommandOutOfMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ResetWorld();
        sim::ResetLogSinks();
        sim::ClearFaults();
        sim::SetPermissionsModule(true);
        // The replies of this static copy come from the test program's file.
        sim::AdmitStaticPlugin(ProgramFile());
        PluginLog().OpenLogChannel("Scalewash");
        PluginSettings.require_permission = true;
        PluginSettings.command_text = FString("/sdc");
        ada_ = sim::AddPlayer({.name = "Ada", .team = 1001});
        sim::AddActor({.id = "Rexy", .tamed_name = "Rexy", .team = 1001});
        sim::AddActor({.id = "Hut", .kind = sim::ActorKind::Structure, .team = 1001});
        sim::AddActor({.id = "Wild", .team = 0});
        sim::AddActor({.id = "Dead", .team = 1001, .dead = true});
        sim::TakeLogRecords();
        live_before_ = sim::Allocations().live_blocks;
    }

    void TearDown() override {
        sim::ForgetStaticPlugin(ProgramFile());
        ReleasePermissionsModule();
        PluginSettings.command_text = FString();
        PluginSettings.require_permission = false;
        PluginLog().logger.reset();
        sim::ResetLogSinks();
        sim::ResetWorld();
        EXPECT_EQ(sim::Allocations().live_blocks, 0);
    }

    // Runs the command as the host's chat handling would call it; allowed is
    // the number of allocations that may succeed (-1: all of them). Gives the
    // number of allocations the command made.
    long Run(const CommandPath& path, long allowed) {
        sim::SetAim(ada_, sim::FindActor(path.aim));
        if (path.holds_permission) {
            testing_support::Grant(ada_, "Hidepaint");
        } else {
            testing_support::Revoke(ada_, "Hidepaint");
        }
        FString message(path.line);
        const long before = g_count.load();
        g_allowed.store(allowed);
        EXPECT_NO_THROW(ColourCommandCallback(sim::ControllerOf(ada_), &message, 0, 0));
        g_allowed.store(-1);
        return g_count.load() - before;
    }

    sim::Player* ada_ = nullptr;
    std::int64_t live_before_ = 0;
};

// A failure the host absorbs itself (its allocator's bookkeeping gives up
// quietly) lets the command end as it would have; every other one ends it
// with the record and nothing sent.
TEST_F(CommandOutOfMemoryTest, EveryFailedAllocationOfACommandIsContained) {
    for (const CommandPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        const long allocations = Run(path, -1);
        const std::vector<sim::Reply> normal = sim::TakeReplies();
        EXPECT_EQ(normal.size(), path.replies ? 1u : 0u);
        EXPECT_TRUE(sim::TakeLogRecords().empty());
        sim::TakeColourSets();
        // A reply always allocates in the plugin's own code; a silent end may
        // allocate only in the host's (whose operator new on Windows is its own).
        if (path.replies) {
            ASSERT_GT(allocations, 0);
        }
        if (allocations == 0) continue;
        long contained = 0;
        for (long n = 0; n < allocations; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            Run(path, n);
            const auto replies = sim::TakeReplies();
            const auto records = sim::TakeLogRecords();
            sim::TakeColourSets();
            if (records.empty()) {
                ASSERT_EQ(replies.size(), normal.size()) << "a failure was swallowed without a record";
                if (!normal.empty()) {
                    EXPECT_EQ(replies[0].text, normal[0].text);
                }
            } else {
                ++contained;
                EXPECT_TRUE(replies.empty());
                ASSERT_EQ(records.size(), 1u);
                EXPECT_EQ(records[0].logger, "Scalewash");
                EXPECT_EQ(records[0].level, "error");
                EXPECT_EQ(records[0].payload, "std::bad_alloc");
            }
            EXPECT_EQ(sim::Allocations().live_blocks, live_before_);
            const auto faults = sim::Faults();
            EXPECT_TRUE(faults.empty()) << faults.front();
            sim::ClearFaults();
        }
        EXPECT_GT(contained, 0) << "no failure reached the command's boundary";
    }
}

}  // namespace
