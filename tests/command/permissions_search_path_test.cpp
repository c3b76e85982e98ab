// A Permissions module the host has not loaded, found by the plugin on the
// process's library search path (set for this program only: LD_LIBRARY_PATH,
// or PATH under Windows). Its entry runs once, at the first query, however
// many queries follow; the plugin's unload takes it out of the process.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/command/permissions_module_probe.h"
#include "harness/plugin_test.h"
#include "harness/replies.h"

namespace harness {
namespace {

class PermissionsSearchPathTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        sim::SetPermissionsModule(false);  // the host holds no reference
    }

    int HostAnswers(sim::Player* player, const char* line, std::string& reply) {
        const auto trace = TraceOf([&] { reply = ReplyText(player, line); });
        attaches_ += PermissionsEntries(trace, "attach");
        return static_cast<int>(Count(trace, sim::Op::PermissionQuery));
    }

    std::size_t attaches_ = 0;  // of the Permissions module, in what HostAnswers traced
};

TEST_F(PermissionsSearchPathTest, BoundAtTheFirstQueryAndKept) {
    ASSERT_FALSE(PermissionsModuleInProcess());
    Start(ConfigText({.require_permission = true}));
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
        EXPECT_EQ(reply, kPermissionReply.text);
        Grant(world.ada, "Hidepaint");
        EXPECT_EQ(answers, 5);
        EXPECT_EQ(attaches_, 1u) << "the module was loaded more than once";
        attaches_ = 0;

        session_->Unload();
        EXPECT_FALSE(PermissionsModuleInProcess()) << "the plugin kept its reference after it was unloaded";
        if (round == 0) {
            ASSERT_TRUE(session_->Load());
        }
    }
}

// The plugin gives its reference back once its command is gone: the record
// shows the command removed before the Permissions module leaves, and leaving
// because it was unloaded, not because the process ends. A chat line that the
// host delivers while the command is being removed binds nothing that stays.
TEST_F(PermissionsSearchPathTest, ReleasedAfterTheCommandIsRemoved) {
    Start(ConfigText({.require_permission = true}));
    const DefaultWorld world = BuildDefaultWorld();
    Grant(world.ada, "Hidepaint");
    EXPECT_EQ(ReplyText(world.ada, "/sdc 2 45"), Confirmation("Rexy"));
    ASSERT_TRUE(PermissionsModuleInProcess());

    sim::SetUnregisterHook([&world] { sim::SendChat(world.ada, std::string("/sdc 1 1")); });
    const auto trace = TraceOf([&] { session_->Unload(); });
    sim::SetUnregisterHook({});

    const auto replies = read_.Replies();
    ASSERT_EQ(replies.size(), 1u) << "the line sent during the removal got no answer";
    EXPECT_EQ(replies[0].text, Confirmation("Rexy"));
    std::ptrdiff_t removed = -1;
    std::ptrdiff_t left = -1;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].op() == sim::Op::Unregister && removed < 0) removed = static_cast<std::ptrdiff_t>(i);
        if (const auto* entry = trace[i].As<sim::ops::ModuleEntry>()) {
            EXPECT_EQ(entry->module, "Permissions");
            EXPECT_EQ(entry->moment, "detach: unloaded");
            left = static_cast<std::ptrdiff_t>(i);
        }
    }
    ASSERT_GE(removed, 0) << "the command was not removed";
    ASSERT_GE(left, 0) << "the Permissions module did not leave";
    EXPECT_LT(removed, left) << "the Permissions module left before the command was removed";
    EXPECT_FALSE(PermissionsModuleInProcess()) << "a reference to the Permissions module outlived the unload";
    ExpectCleanHost();
}

// Two first queries at once: a second command runs while the first one's
// Permissions module is still starting (the host hands it a line from inside
// the module's entry), binds the module itself, and the first finds it bound
// when its own load returns. Both are answered, and the reference the first
// took on the way is given back: the unload takes the module out.
TEST_F(PermissionsSearchPathTest, TwoFirstQueriesAtOnceKeepOneReference) {
    Start(ConfigText({.require_permission = true}));
    const DefaultWorld world = BuildDefaultWorld();
    Grant(world.ada, "Hidepaint");
    std::vector<std::string> replies;
    bool nested = false;
    std::size_t attaches = 0;
    sim::SetRecordListener([&](const sim::Entry& entry) {
        if (const auto* reply = entry.As<sim::ops::Reply>()) replies.push_back(reply->text);
        const auto* module_entry = entry.As<sim::ops::ModuleEntry>();
        if (module_entry != nullptr && module_entry->module == "Permissions" && module_entry->moment == "attach") {
            ++attaches;
        }
        if (module_entry != nullptr && module_entry->moment == "attach" && !nested) {
            nested = true;
            sim::SendChat(world.ada, std::string("/sdc 1 1"));
        }
    });
    sim::SendChat(world.ada, std::string("/sdc 2 45"));
    sim::SetRecordListener({});
    EXPECT_TRUE(nested) << "the Permissions module did not start during the first query";
    EXPECT_EQ(replies, (std::vector<std::string>{Confirmation("Rexy"), Confirmation("Rexy")}));
    EXPECT_EQ(attaches, 1u) << "the module was loaded more than once";
    session_->Unload();
    EXPECT_FALSE(PermissionsModuleInProcess()) << "a second reference to the Permissions module outlived the unload";
    ExpectCleanHost();
}

}  // namespace
}  // namespace harness
