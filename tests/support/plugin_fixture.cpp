/*
 * Drives one harness session per test: set-up resets the host and creates the session, the load
 * and chat helpers go through it, and tear-down unloads, checks the host and removes the game
 * folder. Chat and ReplyText both end in ChatFrom, so each command sent through them gets the same
 * checks on blocks, faults and reply texts.
 */
#include "tests/support/plugin_fixture.h"

#include <algorithm>
#include <atomic>

#include "tests/support/left_folders.h"
#include "tests/support/reply_places.h"

namespace testing_support {

void PluginTest::SetUp() {
    static std::atomic<int> counter{0};
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "test-" + std::to_string(counter++) + "-" + test->test_suite_name() + "-" + test->name();
    // Parameterised tests have slashes in their names: as the first test, Sizes/PluginTest.Loads/0
    // gets the label test-0-Sizes_PluginTest-Loads_0.
    std::replace(name.begin(), name.end(), '/', '_');
    ResetHost();
    sim::SetPermissionsModule(true);
    RemoveGameFoldersAfterExit();
    session_.emplace(Session::Options{.label = name});
    game_dir_ = session_->GameDir();
}

void PluginTest::UseGameDirNamed(const std::filesystem::path& leaf) {
    EXPECT_TRUE(session_->MoveToGameDirNamed(leaf)) << "the test's game folder is left behind: " << Utf8(game_dir_);
    // The member is a copy, so it must be refreshed after a move; until here it still names the
    // old folder, which the message above reports.
    game_dir_ = session_->GameDir();
}

std::filesystem::path PluginTest::ConfigPath() const { return session_->ConfigPath(); }

// The order matters: unloading first lets the plugin give back its blocks before they are counted,
// and the check must come before the reset, which forgets what the host recorded. The session goes
// last because it removes the folder.
void PluginTest::TearDown() {
    UnloadPlugin();
    sim::SetTracing(false);
    ExpectCleanHost();
    ResetHost();
    EXPECT_TRUE(session_->RemoveGameDir()) << "the test's game folder is left behind: " << Utf8(game_dir_);
    session_.reset();
}

void PluginTest::WriteConfig(const std::string& text) { session_->WriteConfig(text); }

void PluginTest::RemoveConfig() { session_->RemoveConfig(); }

bool PluginTest::LoadPlugin() {
    // This expectation only records a failure; the load below is still attempted.
    EXPECT_FALSE(session_->Loaded()) << "the plugin is loaded already";
    return session_->Load();
}

bool PluginTest::LoadPluginFrom(const std::string& path, std::string* error) {
    EXPECT_FALSE(session_->Loaded()) << "the plugin is loaded already";
    const bool loaded = session_->LoadFrom(path);
    // The failure record is dereferenced only after a refused load.
    if (!loaded && error != nullptr) *error = session_->LastLoadFailure()->reason;
    return loaded;
}

void PluginTest::UnloadPlugin() { session_->Unload(); }

void PluginTest::Start(const std::string& config) {
    WriteConfig(config);
    // A failed assertion returns from Start alone, so the calling test carries on unless it checks
    // for the failure.
    ASSERT_TRUE(LoadPlugin()) << "the plugin did not load: " << session_->LastLoadFailure()->reason;
}

std::vector<sim::ops::Reply> PluginTest::Chat(sim::Player* player, const std::string& line) {
    // A null player is sent as a null controller.
    return ChatFrom(player != nullptr ? sim::ControllerOf(player) : nullptr, sim::FromUtf8(line));
}

std::vector<sim::ops::Reply> PluginTest::ChatFrom(AShooterPlayerController* controller, const std::u16string& line) {
    const Session::Sent sent = session_->ChatFrom(controller, line);
    EXPECT_EQ(sent.blocks_left, 0) << "host-allocator blocks left live by the command " << sim::ToUtf8(line);
    const auto faults = UnreadFaults();
    EXPECT_TRUE(faults.empty()) << "the host caught: " << (faults.empty() ? "" : faults.front());
    std::vector<sim::ops::Reply> replies = NextReplies();
    // A reply of no catalogue entry fails whatever else the test checks of it, and says
    // where the entry it is nearest to is written.
    for (const sim::ops::Reply& reply : replies) {
        const std::string note = UnknownReplyNote(reply.text, reply.colour);
        EXPECT_TRUE(note.empty()) << "after " << sim::ToUtf8(line) << ": " << note;
    }
    return replies;
}

std::string PluginTest::ReplyText(sim::Player* player, const std::string& line) {
    const auto replies = Chat(player, line);
    EXPECT_EQ(replies.size(), 1u) << "replies to " << line;
    // The expectation does not stop the test, so the size is checked again before indexing: no
    // reply or two replies give an empty string.
    return replies.size() == 1 ? replies[0].text : std::string();
}

void PluginTest::ExpectCleanHost(std::int64_t expected_live) {
    EXPECT_EQ(sim::Allocations().live_blocks, expected_live) << "host-allocator blocks still live";
    const auto faults = UnreadFaults();
    EXPECT_TRUE(faults.empty()) << "the host caught: " << (faults.empty() ? "" : faults.front());
}

}  // namespace testing_support
