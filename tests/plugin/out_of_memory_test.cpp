// Running out of memory must not take the host down. Each sweep runs twice:
// with only the Nth allocation failing, and with the Nth and every later one
// failing, so that the error paths which allocate themselves (the contained
// exception's record on the log channel) run out of memory as well.
// While the plugin opens its log channel: for every N the attach reports
// failure and registers nothing; with only the Nth failing it writes
// "std::bad_alloc" to the channel when the logger exists. While the load
// registers the command: a load that failed registered nothing, and its
// detach asks the host to remove nothing. While a command
// runs: for every N and every path to a reply, no exception reaches the
// host, nothing is sent after a failure the command saw, and the host
// allocator is balanced; with only the Nth failing one error record
// "std::bad_alloc" is written. The command runs through the callback the
// host's registry holds. On a static copy of the plugin's code, with the
// replaced operator new of allocation_failures.h that counts and fails (in the
// host's code as well, on Linux).
#include <filesystem>
#include <optional>
#include <system_error>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command/permissions_binding.h"
#include "plugin/lifecycle.h"
#include "plugin/log_channel.h"
#include "plugin/module_entry.h"
#include "settings/load_settings.h"
#include "settings/plugin_settings.h"
#include "simhost/sim.h"
#include "tests/plugin/allocation_failures.h"
#include "harness/left_folders.h"
#include "harness/config.h"
#include "harness/game_dir.h"
#include "harness/module_files.h"
#include "harness/session.h"
#include "harness/record.h"
#include "harness/replies.h"
#include "harness/world.h"

namespace {

// How many allocations opening the channel makes when none fails.
long AllocationsOfOpening() {
    const long made = allocation_failures::AllocationsOf([] { PluginLog().OpenLogChannel("Scalewash"); });
    PluginLog().logger.reset();
    return made;
}

using allocation_failures::FailureMode;

std::string ProgramFile() { return harness::Utf8(harness::ProgramFile()); }

TEST(OutOfMemoryTest, EveryFailedAllocationOfTheChannelIsContained) {
    sim::ResetLogSinks();
    harness::Readers readers;
    const long allocations = AllocationsOfOpening();
    ASSERT_GT(allocations, 0);
    for (const FailureMode mode : allocation_failures::kFailureModes) {
        SCOPED_TRACE(allocation_failures::NameOf(mode));
        int result = -1;
        long told = 0;
        allocation_failures::SweepAllocationFailures(
            allocations, mode, {}, [&] { result = ModuleEntry(kProcessAttach); },
            [&](long n, bool failure_hit) {
                EXPECT_TRUE(failure_hit) << "allocation " << n;
                EXPECT_EQ(result, 0) << "allocation " << n;
                EXPECT_TRUE(sim::RegisteredCommands().empty()) << "allocation " << n;
                const auto records = readers.LogRecords();
                if (mode == FailureMode::OnlyNth) {
                    // The last allocation of opening is the last sink taking
                    // the pattern: the logger is the plugin's by then, so that
                    // failure is told on the channel.
                    if (n == allocations - 1) {
                        EXPECT_EQ(records.size(), 1u) << "the failure of the last allocation was not told";
                    }
                    if (PluginLog().logger) {
                        EXPECT_EQ(records.size(), 1u) << "allocation " << n;
                    }
                }
                // Out of memory for good, the record may be lost with the
                // rest; one that is written is the failure's.
                EXPECT_LE(records.size(), 1u) << "allocation " << n;
                if (PluginLog().logger) {
                    if (records.size() == 1) {
                        ++told;
                        EXPECT_EQ(records[0].level, "error");
                        EXPECT_EQ(records[0].payload, "std::bad_alloc");
                    }
                } else {
                    EXPECT_TRUE(records.empty());
                }
                PluginLog().logger.reset();
                sim::ResetLogSinks();
                EXPECT_EQ(sim::Allocations().live_blocks, 0) << "allocation " << n;
                const auto faults = readers.Faults();
                EXPECT_TRUE(faults.empty()) << "allocation " << n << ": " << (faults.empty() ? "" : faults.front());
            });
#if !defined(_WIN32)
        // Out of memory for good, the record goes with the rest: the host's
        // sink copies it on the same heap.
        if (mode == FailureMode::NthAndAfter) {
            EXPECT_EQ(told, 0);
        }
#endif
    }
    EXPECT_EQ(sim::Allocations().live_blocks, 0);
    EXPECT_TRUE(readers.Faults().empty());
}

// The load from its registration on, with a config file. A load that failed
// registered nothing, so its detach must not remove the command text: another
// module may have registered it. The host's registry copies the text and the
// callback on the heap, where (on Linux) the sweep reaches, so these failures
// are the host's registration itself giving up, and then the record of it.
// (The sweep starts after the settings: releasing the parsed config document
// allocates inside the JSON library's destructor, where a failure cannot be
// contained.)
class LoadOutOfMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::Reset();
        sim::AdmitStaticPlugin(ProgramFile());
        harness::RemoveGameFoldersAfterExit();
        game_dir_ = harness::NewGameDir("out-of-memory-load");
        harness::WriteConfigFile(game_dir_, harness::ConfigText({.command = "/sdc"}));
        sim::SetCurrentDir(harness::Utf8(game_dir_));
    }

    void TearDown() override {
        sim::ForgetStaticPlugin(ProgramFile());
        sim::Reset();
        EXPECT_EQ(sim::Allocations().live_blocks, 0);
        std::error_code ignored;
        std::filesystem::remove_all(game_dir_, ignored);
    }

    // What a load leaves that the next one must not find.
    static void Forget() {
        PluginSettings.command_text = FString();
        PluginSettings.require_admin = false;
        PluginSettings.require_permission = false;
        PluginLog().logger.reset();
        sim::ResetLogSinks();
    }

    std::filesystem::path game_dir_;
    harness::Readers read_;
};

TEST_F(LoadOutOfMemoryTest, AFailedLoadRegistersNothingAndItsDetachRemovesNothing) {
    int result = -1;
    const long allocations = allocation_failures::AllocationsOf([&] { result = ModuleEntry(kProcessAttach); });
    ASSERT_EQ(result, 1);
    ASSERT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u"/sdc"});
    ModuleEntry(kProcessDetach, Detach::ModuleUnloaded);
    Forget();
    // The same steps the load takes before it registers.
    const long before_registration = allocation_failures::AllocationsOf([] {
        PluginLog().OpenLogChannel("Scalewash");
        LoadSettings();
    });
    Forget();
    read_.LogRecords();
    // On Windows the host's registration allocates with its own operator
    // new, which the sweep does not reach: there may be nothing to sweep.
    ASSERT_GE(allocations, before_registration);
    for (const FailureMode mode : allocation_failures::kFailureModes) {
        SCOPED_TRACE(allocation_failures::NameOf(mode));
        long failed = 0;
        long failed_registering = 0;
        allocation_failures::SweepAllocationFailures(
            before_registration, allocations, mode, {}, [&] { EXPECT_NO_THROW(result = ModuleEntry(kProcessAttach)); },
            [&](long n, bool) {
                SCOPED_TRACE("allocation " + std::to_string(n));
                const auto records = read_.LogRecords();
                if (result == 1) {
                    // A failure the host absorbed itself.
                    EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u"/sdc"});
                    EXPECT_TRUE(records.empty());
                } else {
                    ++failed;
                    EXPECT_EQ(result, 0);
                    EXPECT_TRUE(sim::RegisteredCommands().empty());
                    // The settings were read whole: what failed is the
                    // registration.
                    if (!PluginSettings.command_text.IsEmpty()) ++failed_registering;
                    if (mode == FailureMode::OnlyNth && PluginLog().logger) {
                        EXPECT_EQ(records.size(), 1u);
                    }
                    EXPECT_LE(records.size(), 1u);
                    if (records.size() == 1) {
                        EXPECT_EQ(records[0].level, "error");
                        EXPECT_EQ(records[0].payload, "std::bad_alloc");
                    }
                }
                const auto detach = harness::TraceOf([] { ModuleEntry(kProcessDetach, Detach::ModuleUnloaded); });
                EXPECT_EQ(harness::Has(detach, sim::Op::Unregister), result == 1)
                    << (result == 1 ? "the detach left the command registered"
                                    : "the detach removed a command its failed load never registered");
                EXPECT_TRUE(sim::RegisteredCommands().empty());
                Forget();
                read_.LogRecords();
                EXPECT_EQ(sim::Allocations().live_blocks, 0);
                const auto faults = read_.Faults();
                EXPECT_TRUE(faults.empty()) << (faults.empty() ? "" : faults.front());
            });
#if !defined(_WIN32)
        // The stand-in host's code shares the program's operator new here.
        EXPECT_GT(failed, 0);
        EXPECT_GT(failed_registering, 0) << "no failure reached the host's registration";
#endif
    }
}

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
        sim::Reset();
        sim::SetPermissionsModule(true);
        // The replies of this static copy come from the test program's file.
        sim::AdmitStaticPlugin(ProgramFile());
        session_.emplace(harness::Session::Options{.label = "out-of-memory"});
        session_->WriteConfig(harness::ConfigText({.require_permission = true, .command = "/sdc"}));
        PluginLoad();
        ASSERT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u"/sdc"});
        ada_ = harness::BuildDefaultWorld().ada;
        read_.LogRecords();
        live_before_ = sim::Allocations().live_blocks;
    }

    void TearDown() override {
        PluginUnload(Detach::ModuleUnloaded);
        sim::ForgetStaticPlugin(ProgramFile());
        PluginSettings.command_text = FString();
        PluginSettings.require_permission = false;
        PluginLog().logger.reset();
        sim::Reset();
        EXPECT_EQ(sim::Allocations().live_blocks, 0);
        EXPECT_TRUE(session_->RemoveGameDir()) << "the game folder is left behind";
        session_.reset();
    }

    // Aims, grants and builds the line as the path asks.
    void Prepare(const CommandPath& path) {
        line_ = sim::FromUtf8(path.line);
        sim::SetAim(ada_, sim::FindActor(path.aim));
        if (path.holds_permission) {
            harness::Grant(ada_, "Hidepaint");
        } else {
            harness::Revoke(ada_, "Hidepaint");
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

    std::optional<harness::Session> session_;
    harness::Readers read_;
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
        const long allocations = allocation_failures::AllocationsOf([&] { ASSERT_TRUE(Run()); });
        const std::vector<sim::ops::Reply> normal = read_.Replies();
        EXPECT_EQ(normal.size(), path.replies ? 1u : 0u);
        EXPECT_TRUE(read_.LogRecords().empty());
        read_.ColourSets();
        // A reply always allocates in the plugin's own code; a silent end may
        // allocate only in the host's (whose operator new on Windows is its own).
        if (path.replies) {
            ASSERT_GT(allocations, 0);
        }
        if (allocations == 0) continue;
        for (const FailureMode mode : allocation_failures::kFailureModes) {
            SCOPED_TRACE(allocation_failures::NameOf(mode));
            long contained = 0;
            long unreadable = 0;
            long unrecorded = 0;
            bool taken = true;
            allocation_failures::SweepAllocationFailures(
                allocations, mode, [&] { Prepare(path); }, [&] { taken = Run(); },
                [&](long n, bool) {
                    SCOPED_TRACE("allocation " + std::to_string(n));
                    const auto replies = read_.Replies();
                    const auto records = read_.LogRecords();
                    read_.ColourSets();
                    if (!taken) {
                        // The host dropped the line before the command ran.
                        EXPECT_TRUE(replies.empty());
                        EXPECT_TRUE(records.empty());
                    } else if (records.empty() && path.conversion_allocates && replies.size() == 1 &&
                               replies[0].text == harness::kSyntaxReply) {
                        ++unreadable;
                    } else if (records.empty() && mode == FailureMode::NthAndAfter && replies.empty()) {
                        // The command ended at the failure and its record ran
                        // out of memory too.
                        ++unrecorded;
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
                    const auto faults = read_.Faults();
                    EXPECT_TRUE(faults.empty()) << (faults.empty() ? "" : faults.front());
                });
            if (mode == FailureMode::OnlyNth) {
                EXPECT_GT(contained, 0) << "no failure reached the command's boundary";
                if (path.conversion_allocates) {
                    EXPECT_GT(unreadable, 0) << "no failure reached the conversions";
                }
            } else {
                EXPECT_GT(contained + unrecorded, 0) << "no failure reached the command's boundary";
#if !defined(_WIN32)
                // The record of the failure is copied by the host's sink on
                // the same heap, so it is lost with the rest: the command
                // ends silent, with nothing sent.
                EXPECT_EQ(contained, 0);
#endif
            }
        }
    }
}

}  // namespace
