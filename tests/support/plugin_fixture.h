// The GoogleTest fixture over the harness's session: it loads the real plugin
// module into the stand-in host, with its config written into a fresh game
// directory, and checks after every command that the host allocator is
// balanced and no bad free happened.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simhost/sim.h"
#include "harness/config.h"
#include "harness/game_dir.h"
#include "harness/module_files.h"
#include "harness/session.h"
#include "harness/world.h"
#include "harness/record.h"
#include "harness/replies.h"

namespace testing_support {

// The tests name the harness's game folders, config texts, world and module
// files as their own.
using namespace harness;

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Moves the game directory to a fresh folder whose name ends with leaf
    // (any letters), and points the host's current directory at it.
    void UseGameDirNamed(const std::filesystem::path& leaf);
    // Where config.json lies under the game directory.
    std::filesystem::path ConfigPath() const;
    // Writes config.json (as the exact bytes given) under the game directory.
    void WriteConfig(const std::string& text);
    void RemoveConfig();
    // Loads the plugin module; false when the loader refused it.
    bool LoadPlugin();
    // Loads another module file, named as the host takes it; false (and the
    // loader's reason in error) when the loader refused it.
    bool LoadPluginFrom(const std::string& path, std::string* error = nullptr);
    void UnloadPlugin();
    // WriteConfig then LoadPlugin, which must succeed.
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

    std::optional<Session> session_;
    std::filesystem::path game_dir_;  // the session's game directory
};

}  // namespace testing_support
