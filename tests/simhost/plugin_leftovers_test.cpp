// What a plugin leaves in the host, and what the host hands only to plugins
// it loaded: the host reports each as a fault and repairs nothing.
#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <spdlog/logger.h>

#include "host/api_utils.h"
#include "host/log.h"
#include "host_test.h"
#include "test_modules.h"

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

void SetThrowAt(const char* moment) {
#if defined(_WIN32)
    _putenv_s("SIMHOST_TEST_THROW_AT", moment);
#else
    setenv("SIMHOST_TEST_THROW_AT", moment, 1);
#endif
}

class PluginLeftoversTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        sim::ResetLogSinks();
        sim::TakeLogRecords();
    }
    void TearDown() override {
        SetStartRefused(false);
        // A formatter of the host's own again, for the tests after this one.
        GetLogSinks().front()->set_pattern("%+");
        sim::ResetLogSinks();
        sim::TakeLogRecords();
        HostTest::TearDown();
    }
    static void HostLine(const char* text) {
        spdlog::logger("Host", GetLogSinks().begin(), GetLogSinks().end()).info(text);
    }
};

TEST_F(PluginLeftoversTest, TheHostNotesEachUnloadOnItsOwnLogger) {
    void* module = sim::LoadModule(ModuleFile("QuietPlugin"));
    ASSERT_NE(module, nullptr);
    sim::UnloadModule(module);
    const auto records = sim::TakeLogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].logger, "Host");
    EXPECT_EQ(records[0].level, "info");
    EXPECT_EQ(records[0].payload, "Plugin QuietPlugin unloaded");
}

// The module's formatter stays in the host's sink after the module has left:
// the host's next line would run code that is gone. The host says so, writes
// nothing through that sink, and goes on.
TEST_F(PluginLeftoversTest, AFormatterLeftInASinkIsAFaultAtTheHostsNextLine) {
    void* module = sim::LoadModule(ModuleFile("LeavesFormatter"));
    ASSERT_NE(module, nullptr);
    HostLine("while the module is loaded");
    auto records = sim::TakeLogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].formatted, "careless while the module is loaded");

    sim::UnloadModule(module);
    EXPECT_TRUE(sim::TakeLogRecords().empty());
    EXPECT_THAT(TakeFaults(),
                ElementsAre(HasSubstr("log sink \"host\" holds a formatter whose code was in a module that has left")));
    HostLine("later");
    EXPECT_TRUE(sim::TakeLogRecords().empty());
    EXPECT_EQ(TakeFaults().size(), 1u);
}

#if defined(_WIN32)
// A start the loader refused: the module is unmapped at once, with its
// formatter still in the host's sink.
TEST_F(PluginLeftoversTest, AFormatterLeftByARefusedStartIsAFault) {
    SetStartRefused(true);
    EXPECT_EQ(sim::LoadModule(ModuleFile("LeavesFormatter")), nullptr);
    EXPECT_TRUE(sim::TakeLogRecords().empty());
    EXPECT_THAT(TakeFaults(), ElementsAre(HasSubstr("holds a formatter whose code was in a module that has left")));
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
    EXPECT_TRUE(TakeFaults().empty());
#if defined(_WIN32)
    sim::UnloadModule(module);
    EXPECT_THAT(TakeFaults(), ElementsAre(HasSubstr("an exception left the detach of module ThrowsFromEntry")));
#else
    // Linux's dynamic loader lets nothing out of a module's teardown: the
    // process dies in it.
    EXPECT_DEATH(sim::UnloadModule(module), "careless detach");
    SetThrowAt("");
    sim::UnloadModule(module);
#endif
    sim::TakeLogRecords();

    SetThrowAt("start");
    EXPECT_EQ(sim::LoadModule(ModuleFile("ThrowsFromEntry"), &error), nullptr);
    EXPECT_THAT(TakeFaults(), ElementsAre(HasSubstr("an exception left the start of module ThrowsFromEntry")));
    sim::TakeLogRecords();
    SetThrowAt("");
}

// Only a plugin the host loaded has a messaging manager; for any other file
// the host gives an empty handle, which a plugin would dereference.
TEST_F(PluginLeftoversTest, AMessagingManagerOnlyForTheFileOfALoadedPlugin) {
    const std::string quiet = ModuleFile("QuietPlugin");
    const FString quiet_path(quiet.c_str());
    EXPECT_EQ(AsaApi::GetApiUtils().GetPluginMessagingManager(quiet_path), nullptr);
    EXPECT_THAT(TakeFaults(), ElementsAre(HasSubstr("no plugin module the host loaded has that file")));

    void* module = sim::LoadModule(quiet);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(AsaApi::GetApiUtils().GetPluginMessagingManager(quiet_path), nullptr);
    const FString elsewhere(ModuleFile("LeavesFormatter").c_str());
    EXPECT_EQ(AsaApi::GetApiUtils().GetPluginMessagingManager(elsewhere), nullptr);
    EXPECT_EQ(AsaApi::GetApiUtils().GetPluginMessagingManager(FString("")), nullptr);
    EXPECT_EQ(TakeFaults().size(), 2u);
    sim::UnloadModule(module);

    EXPECT_EQ(AsaApi::GetApiUtils().GetPluginMessagingManager(quiet_path), nullptr);
    EXPECT_EQ(TakeFaults().size(), 1u);
}

}  // namespace
