// A run that goes on for ever, as the simulated server's: a listener on the
// host's record is handed each entry and the host keeps none, so however many
// commands are answered the process stays as large as it was.
//
// SCALEWASH_LONG_RUN_COMMANDS sets the number of commands.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "harness/memory.h"
#include "harness/plugin_test.h"
#include "tests/reliability/rounds.h"

#ifndef SCALEWASH_DEFAULT_LONG_RUN_COMMANDS
#  define SCALEWASH_DEFAULT_LONG_RUN_COMMANDS 100000
#endif

namespace harness {
namespace {

long Commands() { return RoundsFromEnvironment("SCALEWASH_LONG_RUN_COMMANDS", SCALEWASH_DEFAULT_LONG_RUN_COMMANDS); }

// Room for the allocators' own caches to settle; keeping what a confirmation
// records (a reply with two copies of its text and the module's path, a colour
// set) exceeds it after a few thousand commands.
constexpr std::int64_t kSlackKiB = 2048;

using LongRunTest = PluginTest;

TEST_F(LongRunTest, AListenedRecordKeepsNothingAndTheProcessStaysFlat) {
    Start(ConfigText({}));
    const DefaultWorld world = BuildDefaultWorld();
    long replies = 0;
    long colour_sets = 0;
    std::vector<std::string> faults;  // a fault heard is not kept for the fixture's check
    const Cursor kept;                // after the load and the world, before the run
    sim::SetRecordListener([&](const sim::Entry& entry) {
        if (const sim::ops::Reply* reply = entry.As<sim::ops::Reply>())
            replies += reply->text == Confirmation("Rexy") ? 1 : 0;
        if (const auto* event = entry.As<sim::ops::ProcessEvent>(); event != nullptr && event->set) ++colour_sets;
        if (const auto* fault = entry.As<sim::ops::Fault>()) faults.push_back(fault->what);
    });
    const long commands = Commands();
    const long warm_up = 1000;
    std::int64_t before = 0;
    for (long i = 0; i < warm_up + commands; ++i) {
        if (i == warm_up) before = ResidentKiB();
        sim::SendChat(world.ada, u"/sdc 2 45");
    }
    const std::int64_t after = ResidentKiB();
    sim::SetRecordListener({});
    std::printf("[ figures  ] %ld commands heard: resident %lld KiB after warm-up, %lld KiB at the end\n", commands,
                static_cast<long long>(before), static_cast<long long>(after));

    EXPECT_EQ(replies, warm_up + commands) << "the listener missed confirmations";
    EXPECT_EQ(colour_sets, warm_up + commands) << "the listener missed colour sets";
    EXPECT_TRUE(kept.Since().empty()) << "the host kept entries it handed to the listener";
    EXPECT_EQ(faults, std::vector<std::string>{}) << "the host caught faults during the run";
    EXPECT_LE(after - before, kSlackKiB) << "the process grew over the commands";
    session_->Unload();
    ExpectCleanHost();
}

}  // namespace
}  // namespace harness
