#include "tests/support/plugin_fixture.h"

#include <algorithm>
#include <atomic>
#include <fstream>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <unistd.h>
#endif

namespace testing_support {

std::filesystem::path ExecutableDir() {
#if defined(_WIN32)
    wchar_t buffer[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(buffer).parent_path();
#else
    return std::filesystem::canonical("/proc/self/exe").parent_path();
#endif
}

namespace {

unsigned long ProcessId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

}  // namespace

std::filesystem::path PluginPath() {
#if defined(_WIN32)
    return ExecutableDir() / "Scalewash.dll";
#else
    return ExecutableDir() / "Scalewash.so";
#endif
}

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Config(bool require_admin, bool require_permission, const char* command) {
    std::string text = std::string("{\"Scalewash\": {\"RequireAdmin\": ") + (require_admin ? "true" : "false") +
                       ", \"RequirePermission\": " + (require_permission ? "true" : "false");
    if (command != nullptr) text += std::string(", \"Command\": \"") + command + "\"";
    return text + "}}";
}

void PluginTest::SetUp() {
    // Test programs run in parallel: the process id keeps their folders apart.
    static std::atomic<int> counter{0};
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "scalewash-test-" + std::to_string(ProcessId()) + "-" + std::to_string(counter++) + "-" +
                       test->test_suite_name() + "-" + test->name();
    std::replace(name.begin(), name.end(), '/', '_');
    game_dir_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(game_dir_);
    std::filesystem::create_directories(ConfigPath().parent_path());
    sim::ResetWorld();
    sim::ResetLogSinks();
    sim::ClearFaults();
    sim::SetPermissionsModule(true);
    sim::SetCurrentDir(Utf8(game_dir_));
}

void PluginTest::UseGameDirNamed(const std::filesystem::path& leaf) {
    std::error_code ignored;
    std::filesystem::remove_all(game_dir_, ignored);
    game_dir_ = game_dir_.parent_path() / (game_dir_.filename().u8string() + u8"-" + leaf.u8string());
    std::filesystem::remove_all(game_dir_);
    std::filesystem::create_directories(ConfigPath().parent_path());
    sim::SetCurrentDir(Utf8(game_dir_));
}

std::filesystem::path PluginTest::ConfigPath() const {
    return game_dir_ / "ArkApi" / "Plugins" / "Scalewash" / "config.json";
}

void PluginTest::TearDown() {
    UnloadPlugin();
    sim::SetTracing(false);
    sim::TakeTrace();
    sim::ResetWorld();
    ExpectCleanHost();
    std::error_code ignored;
    std::filesystem::remove_all(game_dir_, ignored);
}

void PluginTest::WriteConfig(const std::string& text) {
    std::ofstream file(ConfigPath(), std::ios::binary);
    file << text;
}

void PluginTest::RemoveConfig() {
    std::filesystem::remove(ConfigPath());
}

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
    EXPECT_TRUE(sim::Faults().empty()) << "the host caught: " << sim::Faults().front();
    return sim::TakeReplies();
}

std::string PluginTest::ReplyText(sim::Player* player, const std::string& line) {
    const auto replies = Chat(player, line);
    EXPECT_EQ(replies.size(), 1u) << "replies to " << line;
    return replies.size() == 1 ? replies[0].text : std::string();
}

void PluginTest::ExpectCleanHost(std::int64_t expected_live) {
    EXPECT_EQ(sim::Allocations().live_blocks, expected_live) << "host-allocator blocks still live";
    const auto faults = sim::Faults();
    EXPECT_TRUE(faults.empty()) << "the host caught: " << (faults.empty() ? "" : faults.front());
}

void Grant(sim::Player* player, const std::string& permission) {
    sim::PlayerSpec spec = sim::SpecOf(player);
    spec.permissions.push_back(permission);
    sim::UpdatePlayer(player, spec);
}

void Revoke(sim::Player* player, const std::string& permission) {
    sim::PlayerSpec spec = sim::SpecOf(player);
    std::erase(spec.permissions, permission);
    sim::UpdatePlayer(player, spec);
}

DefaultWorld BuildDefaultWorld() {
    DefaultWorld world{};
    world.ada = sim::AddPlayer({.name = "Ada", .eos_id = "eos-ada", .team = 1001});
    world.rexy = sim::AddActor({.id = "Rexy", .tamed_name = "Rexy", .name_tag = "Rex", .team = 1001});
    sim::AddActor({.id = "Wild", .team = 0});
    sim::AddActor({.id = "Hut", .kind = sim::ActorKind::Structure, .team = 1001});
    sim::AddActor({.id = "Bob", .kind = sim::ActorKind::Character, .team = 1001});
    sim::SetAim(world.ada, world.rexy);
    return world;
}

}  // namespace testing_support
