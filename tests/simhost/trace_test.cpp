#include <gmock/gmock.h>

#include "host/api_utils.h"
#include "host/commands.h"
#include "host_test.h"
#include "test_modules.h"
#include "world_helpers.h"

namespace {

using TraceTest = HostTest;

std::vector<sim::Op> Ops(const std::vector<sim::TraceEntry>& trace) {
    std::vector<sim::Op> ops;
    for (const auto& entry : trace) ops.push_back(entry.op);
    return ops;
}

// World setup and the host's own handling of a chat line stay out of the
// trace: only what the callback itself asked for is there.
TEST_F(TraceTest, OnlyWhatThePluginAsksForIsRecorded) {
    sim::SetTracing(true);
    sim::Player* ada = AddPlayerNamed("Ada");
    AddActorOf(sim::ActorKind::Creature, "rex");
    EXPECT_FALSE(sim::SendChat(ada, std::string("hello")));
    EXPECT_EQ(Ops(sim::TakeTrace()), std::vector<sim::Op>{});

    sim::SetTracing(false);
    AsaApi::GetCommands().RegisterChatCommand(FString("/sdc"),
                                              [](AShooterPlayerController*, FString*, int, int) { FString("x"); });
    sim::SetTracing(true);
    EXPECT_TRUE(sim::SendChat(ada, std::string("/sdc 1 2")));
    const std::vector<sim::TraceEntry> trace = sim::TakeTrace();
    EXPECT_EQ(Ops(trace), (std::vector<sim::Op>{sim::Op::StringFromAnsi, sim::Op::Lookup, sim::Op::Free}));
    sim::SetTracing(false);
    AsaApi::GetCommands().UnregisterChatCommand(FString("/sdc"));
}

TEST_F(TraceTest, TheManagerIsReleasedWhenThePluginDropsItsHandle) {
    const QuietPluginLoaded plugin;
    const FString path(plugin.file.c_str());
    sim::SetTracing(true);
    std::shared_ptr<MessagingManager> manager = AsaApi::GetApiUtils().GetPluginMessagingManager(path);
    std::shared_ptr<MessagingManager> second = manager;
    manager.reset();
    EXPECT_EQ(Ops(sim::TakeTrace()), std::vector<sim::Op>{sim::Op::ManagerRequest});
    second.reset();
    const std::vector<sim::TraceEntry> trace = sim::TakeTrace();
    ASSERT_EQ(Ops(trace), std::vector<sim::Op>{sim::Op::ManagerRelease});
    EXPECT_EQ(trace[0].text, plugin.file);
}

TEST_F(TraceTest, AReplyIsRecordedWithPathPlayerTextAndColour) {
    sim::Player* ada = AddPlayerNamed("Ada");
    const QuietPluginLoaded plugin;
    const FString path(plugin.file.c_str());
    const FString line("Rexy Color updated");
    AsaApi::GetApiUtils().GetPluginMessagingManager(path)->SendPlayerMessage(
        sim::ControllerOf(ada), ReplyColour{0.0f, 255.0f, 0.0f, 1.0f}, line);
    const std::vector<sim::Reply> replies = sim::TakeReplies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].module_path, plugin.file);
    EXPECT_EQ(replies[0].player, "Ada");
    EXPECT_EQ(replies[0].text16, u"Rexy Color updated");
    EXPECT_EQ(replies[0].text, "Rexy Color updated");
    EXPECT_EQ(replies[0].colour, (std::array<float, 4>{0.0f, 255.0f, 0.0f, 1.0f}));
}

}  // namespace
