#include "tests/support/plugin_fixture.h"

#include <algorithm>
#include <atomic>

namespace testing_support {

void PluginTest::SetUp() {
    static std::atomic<int> counter{0};
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "test-" + std::to_string(counter++) + "-" + test->test_suite_name() + "-" + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    label_ = name;
    game_dir_ = NewGameDir(label_);
    ResetHost();
    sim::SetPermissionsModule(true);
    sim::SetCurrentDir(Utf8(game_dir_));
}

void PluginTest::UseGameDirNamed(const std::filesystem::path& leaf) {
    EXPECT_TRUE(RemoveGameDir(game_dir_)) << "the test's game folder is left behind: " << Utf8(game_dir_);
    std::filesystem::path label(label_);
    label += "-";
    label += leaf;
    game_dir_ = NewGameDir(label);
    sim::SetCurrentDir(Utf8(game_dir_));
}

std::filesystem::path PluginTest::ConfigPath() const { return ConfigFile(game_dir_); }

void PluginTest::TearDown() {
    UnloadPlugin();
    sim::SetTracing(false);
    ExpectCleanHost();
    ResetHost();
    EXPECT_TRUE(RemoveGameDir(game_dir_)) << "the test's game folder is left behind: " << Utf8(game_dir_);
}

void PluginTest::WriteConfig(const std::string& text) { WriteConfigFile(game_dir_, text); }

void PluginTest::RemoveConfig() { std::filesystem::remove(ConfigPath()); }

bool PluginTest::LoadPlugin() {
    EXPECT_EQ(module_, nullptr) << "the plugin is loaded already";
    std::string error;
    module_ = sim::LoadModule(Utf8(PluginPath()), &error);
    return module_ != nullptr;
}

void PluginTest::UnloadPlugin() {
    if (module_ != nullptr) sim::UnloadModule(module_);
    module_ = nullptr;
}

void PluginTest::Start(const std::string& config) {
    WriteConfig(config);
    ASSERT_TRUE(LoadPlugin()) << "the plugin did not load";
}

std::vector<sim::Reply> PluginTest::Chat(sim::Player* player, const std::string& line) {
    return ChatFrom(player != nullptr ? sim::ControllerOf(player) : nullptr, sim::FromUtf8(line));
}

std::vector<sim::Reply> PluginTest::ChatFrom(AShooterPlayerController* controller, const std::u16string& line) {
    const std::int64_t before = sim::Allocations().live_blocks;
    sim::SendChatFrom(controller, line);
    EXPECT_EQ(sim::Allocations().live_blocks, before)
        << "host-allocator blocks left live by the command " << sim::ToUtf8(line);
    const auto faults = UnreadFaults();
    EXPECT_TRUE(faults.empty()) << "the host caught: " << (faults.empty() ? "" : faults.front());
    return NextReplies();
}

std::string PluginTest::ReplyText(sim::Player* player, const std::string& line) {
    const auto replies = Chat(player, line);
    EXPECT_EQ(replies.size(), 1u) << "replies to " << line;
    return replies.size() == 1 ? replies[0].text : std::string();
}

void PluginTest::ExpectCleanHost(std::int64_t expected_live) {
    EXPECT_EQ(sim::Allocations().live_blocks, expected_live) << "host-allocator blocks still live";
    const auto faults = UnreadFaults();
    EXPECT_TRUE(faults.empty()) << "the host caught: " << (faults.empty() ? "" : faults.front());
}

}  // namespace testing_support
