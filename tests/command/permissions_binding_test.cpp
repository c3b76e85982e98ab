// The Permissions module is bound like a delay-loaded import: by name at the
// first query that finds it, kept for every later query (its entry runs once:
// the record shows no other attach or detach of it), and given back when the
// plugin is unloaded. Until some query finds it,
// nobody holds the permission, and each query looks again.
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/command/permissions_module_probe.h"
#include "harness/plugin_test.h"
#include "harness/replies.h"

#if defined(_WIN32)
#  define PROGRAM_EXPORT __declspec(dllexport)
#else
#  define PROGRAM_EXPORT __attribute__((visibility("default")))
#endif

// A function of the query's name that the host's own program exports (a copy
// of Permissions linked in, say): it is no Permissions module, and is never
// asked, even while no module of that file name is found.
static int program_query_calls = 0;
extern "C" PROGRAM_EXPORT bool Permissions_IsPlayerHasPermission(const FString&, const FString&) {
    ++program_query_calls;
    return true;
}

namespace harness {
namespace {

class PermissionsBindingTest : public PluginTest {
protected:
    // Sends the line and gives its one reply; counts the host's answers.
    std::string Ask(sim::Player* player) {
        std::string text;
        Traced([&] { text = ReplyText(player, "/sdc 2 45"); });
        return text;
    }

    // Runs run traced, keeping its trace with the test's.
    void Traced(const std::function<void()>& run) {
        const auto trace = TraceOf(run);
        queries_ += static_cast<int>(Count(trace, sim::Op::PermissionQuery));
        seen_.insert(seen_.end(), trace.begin(), trace.end());
    }

    // The Permissions module's entry in what the test traced: attaches and
    // detaches while the process goes on.
    std::size_t Attaches() const { return PermissionsEntries(seen_, "attach"); }
    std::size_t Detaches() const { return PermissionsEntries(seen_, "detach: unloaded"); }

    int queries_ = 0;
    Record seen_;
};

TEST_F(PermissionsBindingTest, LoadedByTheHostItIsKeptUntilThePluginLeaves) {
    ASSERT_EQ(PermissionsModuleState(), 1) << "the host loads the module in the fixture";
    Traced([&] { Start(ConfigText({.require_permission = true})); });
    const DefaultWorld world = BuildDefaultWorld();
    Grant(world.ada, "Hidepaint");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Ask(world.ada), Confirmation("Rexy"));
    EXPECT_EQ(queries_, 5);
    EXPECT_EQ(Attaches(), 0u) << "the module was loaded again";
    EXPECT_EQ(Detaches(), 0u);

    // The host lets go of its own reference; the plugin's keeps the module.
    Traced([] { sim::SetPermissionsModule(false); });
    EXPECT_EQ(Detaches(), 0u) << "the module left with the host's reference";
    EXPECT_TRUE(PermissionsModuleInProcess());
    Revoke(world.ada, "Hidepaint");
    EXPECT_EQ(Ask(world.ada), kPermissionReply.text);
    EXPECT_EQ(queries_, 6);
    EXPECT_EQ(Attaches(), 0u);

    Traced([&] { session_->Unload(); });
    EXPECT_EQ(Detaches(), 1u);
    EXPECT_FALSE(PermissionsModuleInProcess()) << "the plugin kept its reference after it was unloaded";
}

TEST_F(PermissionsBindingTest, NotFoundFailsClosedAndIsLookedForAgain) {
    sim::SetPermissionsModule(false);
    ASSERT_FALSE(PermissionsModuleInProcess());
    Start(ConfigText({.require_permission = true}));
    const DefaultWorld world = BuildDefaultWorld();
    Grant(world.ada, "Hidepaint");
    EXPECT_EQ(Ask(world.ada), kPermissionReply.text);
    EXPECT_EQ(Ask(world.ada), kPermissionReply.text);
    EXPECT_EQ(queries_, 0);
    EXPECT_EQ(program_query_calls, 0) << "the program's own function of the query's name was asked";

    // The host loads Permissions later: the next query binds it.
    Traced([] { sim::SetPermissionsModule(true); });
    EXPECT_EQ(Ask(world.ada), Confirmation("Rexy"));
    EXPECT_EQ(Ask(world.ada), Confirmation("Rexy"));
    EXPECT_EQ(queries_, 2);
    EXPECT_EQ(Attaches(), 1u);
    EXPECT_EQ(Detaches(), 0u);

    // Unloaded, the plugin leaves only the host's reference.
    Traced([&] { session_->Unload(); });
    EXPECT_EQ(Attaches(), 1u);
    EXPECT_EQ(Detaches(), 0u);
    EXPECT_EQ(PermissionsModuleState(), 1);
    sim::SetPermissionsModule(false);
    EXPECT_FALSE(PermissionsModuleInProcess());
}

// A module of the Permissions file name that loads but lacks the query
// answers nobody: the player is refused, the host is never asked, and the
// plugin gives its reference back when it is unloaded.
TEST_F(PermissionsBindingTest, AModuleWithoutTheQueryRefusesThePlayer) {
    sim::SetPermissionsModule(false);
    const std::filesystem::path file =
        ExecutableDir() / "permissions-without-query" / LibraryFileName(kPermissionsLibrary);
#if defined(_WIN32)
    HMODULE module = LoadLibraryW(file.wstring().c_str());
    const auto in_process = [] { return GetModuleHandleA(LibraryFileName(kPermissionsLibrary).c_str()) != nullptr; };
#else
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto in_process = [] {
        void* found = dlopen(LibraryFileName(kPermissionsLibrary).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (found != nullptr) dlclose(found);
        return found != nullptr;
    };
#endif
    ASSERT_NE(module, nullptr) << "cannot load " << Utf8(file);
    ASSERT_EQ(PermissionsModuleState(), -1) << "the module found by name is not the one without the query";
    Start(ConfigText({.require_permission = true}));
    const DefaultWorld world = BuildDefaultWorld();
    Grant(world.ada, "Hidepaint");
    EXPECT_EQ(Ask(world.ada), kPermissionReply.text);
    EXPECT_EQ(Ask(world.ada), kPermissionReply.text);
    EXPECT_EQ(queries_, 0);
    session_->Unload();
#if defined(_WIN32)
    FreeLibrary(module);
#else
    dlclose(module);
#endif
    EXPECT_FALSE(in_process()) << "the plugin kept its reference to the module without the query";
}

// Without the setting the plugin never binds the module.
TEST_F(PermissionsBindingTest, NotAskedNotBound) {
    sim::SetPermissionsModule(false);
    Start(ConfigText({}));
    const DefaultWorld world = BuildDefaultWorld();
    EXPECT_EQ(Ask(world.ada), Confirmation("Rexy"));
    EXPECT_FALSE(PermissionsModuleInProcess());
}

}  // namespace
}  // namespace harness
