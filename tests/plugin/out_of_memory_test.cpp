// Running out of memory must not take the host down. While the plugin opens
// its log channel: the Nth allocation of the opening fails, for every N, and
// each time the attach reports failure, registers nothing, and writes
// "std::bad_alloc" to the channel when the logger exists. While a command
// runs: the Nth allocation of the command fails, for every N and every path
// to a reply, and each time no exception reaches the host, nothing is sent,
// one error record "std::bad_alloc" is written and the host allocator is
// balanced; the command runs through the callback the host's registry holds.
// On a static copy of the plugin's code, with the test kit's
// replaced operator new that counts and fails (in the host's code as well,
// on Linux).
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "command/permissions_binding.h"
#include "plugin/lifecycle.h"
#include "plugin/log_channel.h"
#include "plugin/module_entry.h"
#include "settings/plugin_settings.h"
#include "simhost/sim.h"
#include "tests/support/allocation_failures.h"
#include "tests/support/config.h"
#include "tests/support/module_files.h"
#include "tests/support/record.h"
#include "tests/support/replies.h"
#include "tests/support/world.h"

namespace {

// How many allocations opening the channel makes when none fails.
long AllocationsOfOpening() {
    const long made = testing_support::AllocationsOf([] { PluginLog().OpenLogChannel("Scalewash"); });
    PluginLog().logger.reset();
    return made;
}

TEST(OutOfMemoryTest, EveryFailedAllocationOfTheChannelIsContained) {
    sim::ResetLogSinks();
    testing_support::NextLogRecords();
    const long allocations = AllocationsOfOpening();
    ASSERT_GT(allocations, 0);
    int result = -1;
    testing_support::SweepAllocationFailures(
        allocations, {}, [&] { result = ModuleEntry(kProcessAttach); },
        [&](long n, bool failure_hit) {
            EXPECT_TRUE(failure_hit) << "allocation " << n;
            EXPECT_EQ(result, 0) << "allocation " << n;
            EXPECT_TRUE(sim::RegisteredCommands().empty()) << "allocation " << n;
            const auto records = testing_support::NextLogRecords();
            // The last allocation of opening is the last sink taking the
            // pattern: the logger is the plugin's by then, so that failure is
            // told on the channel.
            if (n == allocations - 1) {
                EXPECT_EQ(records.size(), 1u) << "the failure of the last allocation was not told";
            }
            if (PluginLog().logger) {
                EXPECT_EQ(records.size(), 1u) << "allocation " << n;
                if (records.size() == 1) {
                    EXPECT_EQ(records[0].level, "error");
                    EXPECT_EQ(records[0].payload, "std::bad_alloc");
                }
            } else {
                EXPECT_TRUE(records.empty());
            }
            PluginLog().logger.reset();
            sim::ResetLogSinks();
        });
    EXPECT_EQ(sim::Allocations().live_blocks, 0);
    EXPECT_TRUE(testing_support::UnreadFaults().empty());
}

std::string ProgramFile() { return testing_support::Utf8(testing_support::ProgramFile()); }

// One way through the command: the world it meets and the line it gets.
struct CommandPath {
    const char* name;
    const char* line;
    const char* aim;  // actor id
    bool holds_permission;
    bool replies;  // a path that ends without a reply is swept too
    // Its number pieces are long enough that reading them allocates: a
    // failure there is a piece that cannot be read, answered with the
    // syntax reply, as any failure of the conversions is.
    bool conversion_allocates = false;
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
    {"long number pieces", "/sdc 2 45-and-a-tail-longer-than-short-text", "Rexy", true, true, true},
};

class CommandOutOfMemoryTest : public ::testing::Test {
protected:
    // The plugin starts as it does at its load, so the command runs through
    // the callback that the load registered with the host.
    void SetUp() override {
        testing_support::ResetHost();
        sim::SetPermissionsModule(true);
        // The replies of this static copy come from the test program's file.
        sim::AdmitStaticPlugin(ProgramFile());
        game_dir_ = testing_support::NewGameDir("out-of-memory");
        testing_support::WriteConfigFile(game_dir_, testing_support::Config(false, true, "/sdc"));
        sim::SetCurrentDir(testing_support::Utf8(game_dir_));
        PluginLoad();
        ASSERT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u"/sdc"});
        ada_ = testing_support::BuildDefaultWorld().ada;
        testing_support::NextLogRecords();
        live_before_ = sim::Allocations().live_blocks;
    }

    void TearDown() override {
        PluginUnload(Detach::ModuleUnloaded);
        sim::ForgetStaticPlugin(ProgramFile());
        PluginSettings.command_text = FString();
        PluginSettings.require_permission = false;
        PluginLog().logger.reset();
        testing_support::ResetHost();
        EXPECT_EQ(sim::Allocations().live_blocks, 0);
        std::error_code ignored;
        std::filesystem::remove_all(game_dir_, ignored);
    }

    // Aims, grants and builds the line as the path asks.
    void Prepare(const CommandPath& path) {
        line_ = sim::FromUtf8(path.line);
        sim::SetAim(ada_, sim::FindActor(path.aim));
        if (path.holds_permission) {
            testing_support::Grant(ada_, "Hidepaint");
        } else {
            testing_support::Revoke(ada_, "Hidepaint");
        }
    }

    // Sends the path's line through the host's chat handling, which calls the
    // callback it holds for the command.
    // False when the host itself ran out of memory before the command.
    bool Run() {
        bool taken = false;
        EXPECT_NO_THROW(taken = sim::SendChat(ada_, line_));
        return taken;
    }

    std::filesystem::path game_dir_;
    sim::Player* ada_ = nullptr;
    std::u16string line_;
    std::int64_t live_before_ = 0;
};

// A failure the host absorbs itself (its allocator's bookkeeping gives up
// quietly) lets the command end as it would have; every other one ends it
// with the record and nothing sent.
TEST_F(CommandOutOfMemoryTest, EveryFailedAllocationOfACommandIsContained) {
    for (const CommandPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        Prepare(path);
        const long allocations = testing_support::AllocationsOf([&] { ASSERT_TRUE(Run()); });
        const std::vector<sim::Reply> normal = testing_support::NextReplies();
        EXPECT_EQ(normal.size(), path.replies ? 1u : 0u);
        EXPECT_TRUE(testing_support::NextLogRecords().empty());
        testing_support::NextColourSets();
        // A reply always allocates in the plugin's own code; a silent end may
        // allocate only in the host's (whose operator new on Windows is its own).
        if (path.replies) {
            ASSERT_GT(allocations, 0);
        }
        if (allocations == 0) continue;
        long contained = 0;
        long unreadable = 0;
        bool taken = true;
        testing_support::SweepAllocationFailures(
            allocations, [&] { Prepare(path); }, [&] { taken = Run(); },
            [&](long n, bool) {
                SCOPED_TRACE("allocation " + std::to_string(n));
                const auto replies = testing_support::NextReplies();
                const auto records = testing_support::NextLogRecords();
                testing_support::NextColourSets();
                if (!taken) {
                    // The host dropped the line before the command ran.
                    EXPECT_TRUE(replies.empty());
                    EXPECT_TRUE(records.empty());
                } else if (records.empty() && path.conversion_allocates && replies.size() == 1 &&
                           replies[0].text == testing_support::kSyntaxReply) {
                    ++unreadable;
                } else if (records.empty()) {
                    EXPECT_EQ(replies.size(), normal.size()) << "a failure was swallowed without a record";
                    if (!normal.empty() && replies.size() == normal.size()) {
                        EXPECT_EQ(replies[0].text, normal[0].text);
                    }
                } else {
                    ++contained;
                    EXPECT_TRUE(replies.empty());
                    EXPECT_EQ(records.size(), 1u);
                    if (records.size() == 1) {
                        EXPECT_EQ(records[0].logger, "Scalewash");
                        EXPECT_EQ(records[0].level, "error");
                        EXPECT_EQ(records[0].payload, "std::bad_alloc");
                    }
                }
                EXPECT_EQ(sim::Allocations().live_blocks, live_before_);
                const auto faults = testing_support::UnreadFaults();
                EXPECT_TRUE(faults.empty()) << (faults.empty() ? "" : faults.front());
                testing_support::NextFaults();
            });
        EXPECT_GT(contained, 0) << "no failure reached the command's boundary";
        if (path.conversion_allocates) {
            EXPECT_GT(unreadable, 0) << "no failure reached the conversions";
        }
    }
}

}  // namespace
