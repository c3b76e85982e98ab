// What a plugin leaves in the host, and what the host hands only to plugins
// it loaded: the host reports each as a fault and repairs nothing.
#include <cstdlib>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <sys/wait.h>
#  include <unistd.h>

#  include <csignal>
#  include <cstdio>
#endif

#include <gmock/gmock.h>
#include <spdlog/logger.h>

#include "host/api_utils.h"
#include "host/commands.h"
#include "host/log.h"
#include "host_test.h"
#include "harness/host_names.h"
#include "test_modules.h"
#include "world_helpers.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

void SetStartRefused(bool refused) {
#if defined(_WIN32)
    _putenv_s("SIMHOST_TEST_REFUSE_START", refused ? "1" : "");
#else
    if (refused) {
        setenv("SIMHOST_TEST_REFUSE_START", "1", 1);
    } else {
        unsetenv("SIMHOST_TEST_REFUSE_START");
    }
#endif
}

void SetEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

void SetThrowAt(const char* moment) { SetEnvironment("SIMHOST_TEST_THROW_AT", moment); }

class PluginLeftoversTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        sim::ResetLogSinks();
        read_.LogRecords();
    }
    void TearDown() override {
        SetStartRefused(false);
        // A formatter of the host's own again, for the tests after this one.
        GetLogSinks().front()->set_pattern("%+");
        sim::ResetLogSinks();
        read_.LogRecords();
        HostTest::TearDown();
    }
    static void HostLine(const char* text) {
        spdlog::logger(harness::kHostLogger, GetLogSinks().begin(), GetLogSinks().end()).info(text);
    }
};

TEST_F(PluginLeftoversTest, TheHostNotesEachUnloadOnItsOwnLogger) {
    void* module = sim::LoadModule(ModuleFile(kQuietPlugin));
    ASSERT_NE(module, nullptr);
    sim::UnloadModule(module);
    const auto records = read_.LogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].logger, harness::kHostLogger);
    EXPECT_EQ(records[0].level, "info");
    EXPECT_EQ(records[0].payload, harness::PluginUnloadedRecord(kQuietPlugin));
}

// The module's formatter stays in the host's sink after the module has left:
// the host's next line would run code that is gone. The host says so, writes
// nothing through that sink, and goes on.
TEST_F(PluginLeftoversTest, AFormatterLeftInASinkIsAFaultAtTheHostsNextLine) {
    void* module = sim::LoadModule(ModuleFile("LeavesFormatter"));
    ASSERT_NE(module, nullptr);
    HostLine("while the module is loaded");
    auto records = read_.LogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].formatted, "careless while the module is loaded");

    sim::UnloadModule(module);
    EXPECT_TRUE(read_.LogRecords().empty());
    EXPECT_THAT(read_.Faults(),
                ElementsAre(HasSubstr("log sink \"host\" holds a formatter whose code was in a module that has left")));
    HostLine("later");
    EXPECT_TRUE(read_.LogRecords().empty());
    EXPECT_EQ(read_.Faults().size(), 1u);
}

#if defined(_WIN32)
// A start the loader refused: the module is unmapped at once, with its
// formatter still in the host's sink.
TEST_F(PluginLeftoversTest, AFormatterLeftByARefusedStartIsAFault) {
    SetStartRefused(true);
    EXPECT_EQ(sim::LoadModule(ModuleFile("LeavesFormatter")), nullptr);
    EXPECT_TRUE(read_.LogRecords().empty());
    EXPECT_THAT(read_.Faults(), ElementsAre(HasSubstr("holds a formatter whose code was in a module that has left")));
}
#endif

// A loader does not catch an exception that leaves a module's entry: the
// process dies. The host reports it as a fault, never as an ordinary refused
// load or a quiet unload.
TEST_F(PluginLeftoversTest, AnExceptionOutOfAModuleEntryIsAFault) {
    // The detach first: a start that threw leaves the module half loaded.
    SetThrowAt("detach");
    std::string error;
    void* module = sim::LoadModule(ModuleFile("ThrowsFromEntry"), &error);
    ASSERT_NE(module, nullptr) << error;
    EXPECT_TRUE(read_.Faults().empty());
#if defined(_WIN32)
    sim::UnloadModule(module);
    EXPECT_THAT(read_.Faults(), ElementsAre(HasSubstr("an exception left the detach of module ThrowsFromEntry")));
#else
    // How far the exception gets on Linux depends on the compiler that built
    // the module: GCC's teardown ends the process in it, clang's (the coverage
    // build) lets the exception reach the host, which reports it. Either way
    // the process does not go on as if nothing had happened.
    EXPECT_EXIT(
        {
            sim::UnloadModule(module);
            for (const auto& fault : read_.Faults()) std::fprintf(stderr, "the host caught: %s\n", fault.c_str());
            std::fflush(stderr);
            std::_Exit(3);
        },
        [](int status) {
            return (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) ||
                   (WIFEXITED(status) && WEXITSTATUS(status) == 3);
        },
        "careless detach");
    SetThrowAt("");
    sim::UnloadModule(module);
#endif
    read_.LogRecords();

    SetThrowAt("start");
    EXPECT_EQ(sim::LoadModule(ModuleFile("ThrowsFromEntry"), &error), nullptr);
    EXPECT_THAT(read_.Faults(), ElementsAre(HasSubstr("an exception left the start of module ThrowsFromEntry")));
    read_.LogRecords();
    SetThrowAt("");
}

#if !defined(_WIN32)
// A fault's text can hold a module's file name, which is outside text: the
// line on stderr shows its control characters and stray bytes escaped, and
// the record keeps the name as it is. (A Windows file name holds no control
// character.)
TEST_F(PluginLeftoversTest, AFaultOnStderrShowsOutsideTextEscaped) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("simhost-" + std::to_string(getpid()) + "-escaped-fault");
    std::filesystem::create_directories(folder);
    const std::string name = "Thr\x1b]0;T\a\xc2\x9b\xff";
    const std::filesystem::path copy = folder / (name + ".so");
    std::filesystem::copy_file(ModuleFile("ThrowsFromEntry"), copy);
    SetThrowAt("start");
    std::string error;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(sim::LoadModule(copy.string(), &error), nullptr);
    const std::string shown = ::testing::internal::GetCapturedStderr();
    SetThrowAt("");
    std::filesystem::remove_all(folder);
    EXPECT_THAT(shown, HasSubstr("an exception left the start of module Thr\\u001b]0;T\\u0007\\u009b\\xFF"));
    EXPECT_EQ(shown.find_first_of("\x1b\a\x9b\xff"), std::string::npos) << shown;
    EXPECT_THAT(read_.Faults(), ElementsAre(HasSubstr("an exception left the start of module " + name)));
}
#endif

// Only a plugin the host loaded has a messaging manager; for any other file
// the host gives an empty handle, which a plugin would dereference.
TEST_F(PluginLeftoversTest, AMessagingManagerOnlyForTheFileOfALoadedPlugin) {
    const std::string quiet = ModuleFile(kQuietPlugin);
    const FString quiet_path(quiet.c_str());
    EXPECT_EQ(AsaApi::GetApiUtils().GetPluginMessagingManager(quiet_path), nullptr);
    EXPECT_THAT(read_.Faults(), ElementsAre(HasSubstr("no plugin module the host loaded has that file")));

    void* module = sim::LoadModule(quiet);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(AsaApi::GetApiUtils().GetPluginMessagingManager(quiet_path), nullptr);
    const FString elsewhere(ModuleFile("LeavesFormatter").c_str());
    EXPECT_EQ(AsaApi::GetApiUtils().GetPluginMessagingManager(elsewhere), nullptr);
    EXPECT_EQ(AsaApi::GetApiUtils().GetPluginMessagingManager(FString("")), nullptr);
    EXPECT_EQ(read_.Faults().size(), 2u);
    sim::UnloadModule(module);

    EXPECT_EQ(AsaApi::GetApiUtils().GetPluginMessagingManager(quiet_path), nullptr);
    EXPECT_EQ(read_.Faults().size(), 1u);
}

// A registration is judged by the module that holds its callback's code, not
// by whoever registered it: a callback into a plugin module that the host
// registered itself is a fault once that module has left; one into code that
// stays is not.
TEST_F(PluginLeftoversTest, ARegistrationIsJudgedByTheModuleOfItsCallback) {
    void* module = sim::LoadModule(ModuleFile(kQuietPlugin));
    ASSERT_NE(module, nullptr);
    using Chat = void (*)(AShooterPlayerController*, FString*, int, int);
#if defined(_WIN32)
    const auto chat = reinterpret_cast<Chat>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), kQuietPluginChatExport)));
#else
    const auto chat = reinterpret_cast<Chat>(dlsym(module, kQuietPluginChatExport));
#endif
    ASSERT_NE(chat, nullptr);
    AsaApi::GetCommands().RegisterChatCommand(FString("/quiet"), AsaApi::ChatCommandCallback(chat));
    AsaApi::GetCommands().RegisterChatCommand(FString("/stays"), [](AShooterPlayerController*, FString*, int, int) {});
    sim::UnloadModule(module);
    EXPECT_THAT(read_.Faults(), ElementsAre(HasSubstr("chat command \"/quiet\" still registered after its module")));
    EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u"/stays"});
    AsaApi::GetCommands().UnregisterChatCommand(FString("/stays"));
}

// A host keys commands by their text, so a module that unregisters a text
// removes whatever is registered under it: a registration another module
// made is a fault of the module that asked, and is gone all the same. Its
// own registration it removes freely.
TEST_F(PluginLeftoversTest, UnregisteringAnotherModulesCommandIsAFault) {
    const QuietPluginLoaded quiet;
    ASSERT_NE(quiet.module, nullptr);
    using Unregister = void (*)(const FString&);
#if defined(_WIN32)
    const auto unregister = reinterpret_cast<Unregister>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(quiet.module), kQuietPluginUnregisterExport)));
#else
    const auto unregister = reinterpret_cast<Unregister>(dlsym(quiet.module, kQuietPluginUnregisterExport));
#endif
    ASSERT_NE(unregister, nullptr);
    AsaApi::GetCommands().RegisterChatCommand(FString("/mine"), [](AShooterPlayerController*, FString*, int, int) {});
    unregister(FString("/mine"));
    EXPECT_THAT(read_.Faults(), ElementsAre(HasSubstr(harness::PluginFileName(kQuietPlugin) +
                                                      " unregistered chat command \"/mine\", which ")));
    EXPECT_TRUE(sim::RegisteredCommands().empty()) << "the host kept the command";

    unregister(FString("/nobody"));
    AsaApi::GetCommands().RegisterChatCommand(FString("/again"), [](AShooterPlayerController*, FString*, int, int) {});
    AsaApi::GetCommands().UnregisterChatCommand(FString("/again"));
    EXPECT_TRUE(read_.Faults().empty());
}

// The host's sink list is the host's: a plugin's logger copies it. A start
// that adds to it, or a detach that reorders it, is a fault, and the host
// puts nothing back.
TEST_F(PluginLeftoversTest, ASinkListChangedByAModuleIsAFault) {
    const auto second = sim::NewRecordingSink("second");
    sim::AddLogSink(second);
    const std::vector<std::shared_ptr<spdlog::sinks::sink>> host_sinks = GetLogSinks();

    SetEnvironment("SIMHOST_TEST_SINKS", "add");
    void* module = sim::LoadModule(ModuleFile("ChangesSinkList"));
    ASSERT_NE(module, nullptr);
    EXPECT_THAT(read_.Faults(),
                ElementsAre(HasSubstr("the host's log sink list changed across the start of module ChangesSinkList")));
    EXPECT_EQ(GetLogSinks().size(), 3u) << "the host repaired the list";
    GetLogSinks() = host_sinks;
    sim::UnloadModule(module);
    EXPECT_TRUE(read_.Faults().empty());

    SetEnvironment("SIMHOST_TEST_SINKS", "reorder");
    module = sim::LoadModule(ModuleFile("ChangesSinkList"));
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(read_.Faults().empty());
    sim::UnloadModule(module);
    EXPECT_THAT(read_.Faults(),
                ElementsAre(HasSubstr("the host's log sink list changed across the detach of module ChangesSinkList")));
    EXPECT_EQ(GetLogSinks().front(), second) << "the host repaired the list";
    SetEnvironment("SIMHOST_TEST_SINKS", "");
}

// The plugin's handle to its messaging manager is the plugin's for one reply:
// a use of the manager after the handle was dropped is a fault, and sends
// nothing.
TEST_F(PluginLeftoversTest, AMessagingManagerUsedAfterItsHandleWasDroppedIsAFault) {
    const QuietPluginLoaded plugin;
    sim::Player* ada = AddPlayerNamed("Ada");
    std::shared_ptr<MessagingManager> handle =
        AsaApi::GetApiUtils().GetPluginMessagingManager(FString(plugin.file.c_str()));
    ASSERT_NE(handle, nullptr);
    MessagingManager* kept = handle.get();
    const FString line("late");
    kept->SendPlayerMessage(sim::ControllerOf(ada), ReplyColour{0.0f, 255.0f, 0.0f, 1.0f}, line);
    EXPECT_EQ(read_.Replies().size(), 1u);
    handle.reset();
    kept->SendPlayerMessage(sim::ControllerOf(ada), ReplyColour{0.0f, 255.0f, 0.0f, 1.0f}, line);
    EXPECT_TRUE(read_.Replies().empty());
    EXPECT_THAT(read_.Faults(), ElementsAre(HasSubstr("after the plugin released its handle")));
}

}  // namespace
