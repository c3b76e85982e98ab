// The GoogleTest fixture over the session: it loads the real plugin module
// into the stand-in host, with its config written into a fresh game
// directory, and checks after every command that the host allocator is
// balanced and no bad free happened. Header only, so that the library needs
// no GoogleTest: a test program that includes it links GTest.
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simhost/sim.h"
#include "harness/config.h"
#include "harness/game_dir.h"
#include "harness/left_folders.h"
#include "harness/module_files.h"
#include "harness/record.h"
#include "harness/replies.h"
#include "harness/reply_places.h"
#include "harness/session.h"
#include "harness/world.h"

namespace harness {

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes config.json and loads the plugin module, which must succeed.
    void Start(const std::string& config);

    // Sends the chat line as the player and returns the replies; the
    // allocator must be balanced and faultless afterwards.
    std::vector<sim::ops::Reply> Chat(sim::Player* player, const std::string& line);
    std::vector<sim::ops::Reply> ChatFrom(AShooterPlayerController* controller, const std::u16string& line);
    // Chat, for a line that must get exactly one reply: that reply's text
    // (a test failure and "" otherwise).
    std::string ReplyText(sim::Player* player, const std::string& line);

    // Asserts that no host-allocator block is live beyond the world's own
    // and the given number, and that the host caught no fault.
    void ExpectCleanHost(std::int64_t expected_live = 0);

    // The game folder, the config and the module: the test's one session.
    std::optional<Session> session_;
    // What the test reads of the host's record, each kind from its own place;
    // Chat reads the replies.
    Readers read_;
};

inline void PluginTest::SetUp() {
    static std::atomic<int> counter{0};
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "test-" + std::to_string(counter++) + "-" + test->test_suite_name() + "-" + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    sim::Reset();
    sim::SetPermissionsModule(true);
    RemoveGameFoldersAfterExit();
    session_.emplace(Session::Options{.label = name});
}

inline void PluginTest::TearDown() {
    session_->Unload();
    sim::SetTracing(false);
    ExpectCleanHost();
    sim::Reset();
    EXPECT_TRUE(session_->RemoveGameDir()) << "the test's game folder is left behind: " << Utf8(session_->GameDir());
    session_.reset();
}

inline void PluginTest::Start(const std::string& config) {
    session_->WriteConfig(config);
    ASSERT_TRUE(session_->Load()) << "the plugin did not load: " << session_->LastLoadFailure()->reason;
}

inline std::vector<sim::ops::Reply> PluginTest::Chat(sim::Player* player, const std::string& line) {
    return ChatFrom(player != nullptr ? sim::ControllerOf(player) : nullptr, sim::FromUtf8(line));
}

inline std::vector<sim::ops::Reply> PluginTest::ChatFrom(AShooterPlayerController* controller,
                                                         const std::u16string& line) {
    const Session::Sent sent = session_->ChatFrom(controller, line);
    EXPECT_EQ(sent.blocks_left, 0) << "host-allocator blocks left live by the command " << sim::ToUtf8(line);
    const auto faults = read_.Faults();
    EXPECT_TRUE(faults.empty()) << "the host caught: " << (faults.empty() ? "" : faults.front());
    std::vector<sim::ops::Reply> replies = read_.Replies();
    // A reply of no catalogue entry fails whatever else the test checks of it, and says
    // where the entry it is nearest to is written.
    for (const sim::ops::Reply& reply : replies) {
        const std::string note = UnknownReplyNote(reply.text, reply.colour);
        EXPECT_TRUE(note.empty()) << "after " << sim::ToUtf8(line) << ": " << note;
    }
    return replies;
}

inline std::string PluginTest::ReplyText(sim::Player* player, const std::string& line) {
    const auto replies = Chat(player, line);
    EXPECT_EQ(replies.size(), 1u) << "replies to " << line;
    return replies.size() == 1 ? replies[0].text : std::string();
}

inline void PluginTest::ExpectCleanHost(std::int64_t expected_live) {
    EXPECT_EQ(sim::Allocations().live_blocks, expected_live) << "host-allocator blocks still live";
    const auto faults = read_.Faults();
    EXPECT_TRUE(faults.empty()) << "the host caught: " << (faults.empty() ? "" : faults.front());
}

}  // namespace harness
