#include <gmock/gmock.h>

#include "host/api_utils.h"
#include "host/commands.h"
#include "host_test.h"
#include "test_modules.h"
#include "world_helpers.h"

namespace {

using TraceTest = HostTest;

using testing_support::Ops;
using testing_support::PluginCalls;
using testing_support::ScopedTrace;

// World setup and the host's own handling of a chat line stay out of the
// trace: only what the callback itself asked for is there.
TEST_F(TraceTest, OnlyWhatThePluginAsksForIsRecorded) {
    {
        ScopedTrace trace;
        sim::Player* ada = AddPlayerNamed("Ada");
        AddActorOf(sim::ActorKind::Creature, "rex");
        EXPECT_FALSE(sim::SendChat(ada, std::string("hello")));
        EXPECT_EQ(Ops(trace.Take()), std::vector<sim::Op>{});
    }
    testing_support::Cursor untraced;
    AsaApi::GetCommands().RegisterChatCommand(FString("/sdc"),
                                              [](AShooterPlayerController*, FString*, int, int) { FString("x"); });
    EXPECT_EQ(Ops(PluginCalls(untraced.Next())), std::vector<sim::Op>{sim::Op::Register})
        << "a registration is recorded whether tracing is on or not";
    {
        ScopedTrace trace;
        EXPECT_TRUE(sim::SendChat(sim::FindPlayer("Ada"), std::string("/sdc 1 2")));
        EXPECT_EQ(Ops(trace.Take()), (std::vector<sim::Op>{sim::Op::StringFromAnsi, sim::Op::Lookup, sim::Op::Free}));
    }
    AsaApi::GetCommands().UnregisterChatCommand(FString("/sdc"));
}

TEST_F(TraceTest, TheManagerIsReleasedWhenThePluginDropsItsHandle) {
    const QuietPluginLoaded plugin;
    const FString path(plugin.file.c_str());
    ScopedTrace requested;
    std::shared_ptr<MessagingManager> manager = AsaApi::GetApiUtils().GetPluginMessagingManager(path);
    std::shared_ptr<MessagingManager> second = manager;
    manager.reset();
    EXPECT_EQ(Ops(requested.Take()), std::vector<sim::Op>{sim::Op::ManagerRequest});
    ScopedTrace released;
    second.reset();
    const std::vector<sim::Entry> trace = released.Take();
    ASSERT_EQ(Ops(trace), std::vector<sim::Op>{sim::Op::ManagerRelease});
    EXPECT_EQ(trace[0].As<sim::ops::ManagerRelease>()->module_path, plugin.file);
}

TEST_F(TraceTest, AReplyIsRecordedWithPathPlayerTextAndColour) {
    sim::Player* ada = AddPlayerNamed("Ada");
    const QuietPluginLoaded plugin;
    const FString path(plugin.file.c_str());
    const FString line("Rexy Color updated");
    AsaApi::GetApiUtils().GetPluginMessagingManager(path)->SendPlayerMessage(
        sim::ControllerOf(ada), ReplyColour{0.0f, 255.0f, 0.0f, 1.0f}, line);
    const std::vector<sim::Reply> replies = testing_support::NextReplies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].module_path, plugin.file);
    EXPECT_EQ(replies[0].player, "Ada");
    EXPECT_EQ(replies[0].text16, u"Rexy Color updated");
    EXPECT_EQ(replies[0].text, "Rexy Color updated");
    EXPECT_EQ(replies[0].colour, (std::array<float, 4>{0.0f, 255.0f, 0.0f, 1.0f}));
}

}  // namespace
