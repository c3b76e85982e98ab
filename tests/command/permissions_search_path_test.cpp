// A Permissions module the host has not loaded, found by the plugin on the
// process's library search path (set for this program only: LD_LIBRARY_PATH,
// or PATH under Windows). Its entry runs once, at the first query, however
// many queries follow; the plugin's unload takes it out of the process.
#include <string>

#include <gtest/gtest.h>

#include "tests/command/permissions_module_probe.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/replies.h"

namespace testing_support {
namespace {

class PermissionsSearchPathTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        sim::SetPermissionsModule(false);  // the host holds no reference
    }

    int HostAnswers(sim::Player* player, const char* line, std::string& reply) {
        const auto trace = TraceOf([&] { reply = ReplyText(player, line); });
        int answers = 0;
        for (const auto& e : trace) answers += e.op == sim::Op::PermissionQuery ? 1 : 0;
        return answers;
    }
};

TEST_F(PermissionsSearchPathTest, BoundAtTheFirstQueryAndKept) {
    ASSERT_FALSE(PermissionsModuleInProcess());
    Start(Config(false, true));
    const DefaultWorld world = BuildDefaultWorld();
    Grant(world.ada, "Hidepaint");
    EXPECT_FALSE(PermissionsModuleInProcess()) << "the load bound the module before any query";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first load of the plugin" : "loaded again");
        int answers = 0;
        std::string reply;
        for (int i = 0; i < 4; ++i) {
            answers += HostAnswers(world.ada, "/sdc 2 45", reply);
            EXPECT_EQ(reply, Confirmation("Rexy"));
        }
        Revoke(world.ada, "Hidepaint");
        answers += HostAnswers(world.ada, "/sdc 2 45", reply);
        EXPECT_EQ(reply, kPermissionReply);
        Grant(world.ada, "Hidepaint");
        EXPECT_EQ(answers, 5);
        EXPECT_EQ(PermissionsEntryRuns(), 1) << "the module was loaded more than once";

        UnloadPlugin();
        EXPECT_FALSE(PermissionsModuleInProcess()) << "the plugin kept its reference after it was unloaded";
        if (round == 0) {
            ASSERT_TRUE(LoadPlugin());
        }
    }
}

}  // namespace
}  // namespace testing_support
