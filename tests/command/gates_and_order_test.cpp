// Who may use the command, and the order of the host operations a command
// makes, read from the stand-in host's trace.
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness/plugin_test.h"
#include "harness/replies.h"

namespace harness {
namespace {

using sim::Op;

class GateTest : public PluginTest {
protected:
    Record Traced(sim::Player* player, const std::string& line, std::vector<sim::ops::Reply>* replies = nullptr) {
        std::vector<sim::ops::Reply> got;
        const auto trace = TraceOf([&] { got = Chat(player, line); });
        if (replies != nullptr) *replies = got;
        return trace;
    }
};

const char* const kAdminLines[] = {"/sdc 2 45", "/sdc", "/sdc x y", "/sdc 9 300"};

TEST_F(GateTest, NonAdminGetsNoReplyWhenAdminsOnly) {
    Start(ConfigText({.require_admin = true}));
    const DefaultWorld world = BuildDefaultWorld();
    for (const char* line : kAdminLines) {
        std::vector<sim::ops::Reply> replies;
        const auto trace = Traced(world.ada, line, &replies);
        EXPECT_TRUE(replies.empty()) << line;
        EXPECT_EQ(GameKeys(trace),
                  (std::vector<std::string>{"AController.PlayerState", "APrimalPlayerController.bIsAdmin"}))
            << line;
        EXPECT_FALSE(Has(trace, Op::EosId)) << "the player id was taken before the admin gate passed";
    }
    EXPECT_TRUE(read_.ColourSets().empty());
}

TEST_F(GateTest, AdminServedWhenAdminsOnly) {
    Start(ConfigText({.require_admin = true}));
    const DefaultWorld world = BuildDefaultWorld();
    sim::PlayerSpec admin = sim::SpecOf(world.ada);
    admin.admin = true;
    sim::UpdatePlayer(world.ada, admin);
    EXPECT_EQ(ReplyText(world.ada, "/sdc 2 45"), Confirmation("Rexy"));
}

TEST_F(GateTest, NoPlayerStateIsSilent) {
    Start(ConfigText({}));
    const DefaultWorld world = BuildDefaultWorld();
    sim::PlayerSpec stateless = sim::SpecOf(world.ada);
    stateless.player_state = false;
    sim::UpdatePlayer(world.ada, stateless);
    std::vector<sim::ops::Reply> replies;
    const auto trace = Traced(world.ada, "/sdc 2 45", &replies);
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(GameKeys(trace), std::vector<std::string>{"AController.PlayerState"});
    EXPECT_TRUE(read_.ColourSets().empty());
}

TEST_F(GateTest, NullControllerIsSilent) {
    Start(ConfigText({}));
    BuildDefaultWorld();
    const auto trace = TraceOf([&] { EXPECT_TRUE(ChatFrom(nullptr, u"/sdc 2 45").empty()); });
    EXPECT_TRUE(trace.empty()) << "a null controller reached the game";
}

TEST_F(GateTest, AdminBitNotLookedUpWhenEveryoneMayUse) {
    Start(ConfigText({}));
    const DefaultWorld world = BuildDefaultWorld();
    const auto keys = GameKeys(Traced(world.ada, "/sdc 2 45"));
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "APrimalPlayerController.bIsAdmin"), 0);
}

TEST_F(GateTest, PermissionsNeverAskedWhenNotRequired) {
    Start(ConfigText({}));
    const DefaultWorld world = BuildDefaultWorld();
    sim::SetPermissionsModule(false);
    std::vector<sim::ops::Reply> replies;
    const auto trace = Traced(world.ada, "/sdc 2 45", &replies);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].text, Confirmation("Rexy"));
    EXPECT_FALSE(Has(trace, Op::PermissionQuery));
    // The player id is taken on every command past the admin gate all the same.
    EXPECT_TRUE(Has(trace, Op::EosId));
}

struct PermissionCase {
    const char* name;
    bool module_present;
    bool granted;
    std::string reply;
    bool admins_only = false;  // "RequireAdmin" true too, and the player an admin
};

// A case is shown by its name: a test's name (and ctest's) then holds no bytes of its strings.
void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

class PermissionTest : public GateTest, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(PermissionTest, HidepaintDecides) {
    const PermissionCase& c = GetParam();
    Start(ConfigText({.require_admin = c.admins_only, .require_permission = true}));
    const DefaultWorld world = BuildDefaultWorld();
    sim::PlayerSpec holder = sim::SpecOf(world.ada);
    holder.admin = c.admins_only;
    if (c.granted) holder.permissions.push_back("Hidepaint");
    holder.permissions.push_back("SomethingElse");
    sim::UpdatePlayer(world.ada, holder);
    sim::SetPermissionsModule(c.module_present);

    std::vector<sim::ops::Reply> replies;
    const auto trace = Traced(world.ada, "/sdc 2 45", &replies);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].text, c.reply);
    EXPECT_EQ(replies[0].colour, c.reply == kPermissionReply.text ? kRed : kGreen);

    // The player id comes first, then "Hidepaint" is built for the query.
    const auto order = Ops(trace, {Op::EosId, Op::StringFromAnsi, Op::PermissionQuery, Op::Split});
    const std::vector<Op> expected = c.module_present
                                         ? std::vector<Op>{Op::EosId, Op::StringFromAnsi, Op::PermissionQuery}
                                         : std::vector<Op>{Op::EosId, Op::StringFromAnsi};
    ASSERT_GE(order.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), order.begin()));
    if (c.module_present) {
        const auto query =
            std::find_if(trace.begin(), trace.end(), [](const auto& e) { return e.op() == Op::PermissionQuery; });
        ASSERT_NE(query, trace.end());
        EXPECT_EQ(query->template As<sim::ops::PermissionQuery>()->permission, "Hidepaint");
        EXPECT_EQ(query->template As<sim::ops::PermissionQuery>()->eos_id, "eos-ada");
    }
    EXPECT_EQ(read_.ColourSets().size(), c.reply == kPermissionReply.text ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Permissions, PermissionTest,
    ::testing::Values(PermissionCase{"Granted", true, true, Confirmation("Rexy")},
                      PermissionCase{"NotGranted", true, false, kPermissionReply.text},
                      // Without the Permissions module nobody holds the permission.
                      PermissionCase{"ModuleAbsent", false, true, kPermissionReply.text},
                      // Both gates on: an admin needs "Hidepaint" as well.
                      PermissionCase{"AdminWithoutHidepaint", true, false, kPermissionReply.text, true},
                      PermissionCase{"AdminWithHidepaint", true, true, Confirmation("Rexy"), true}),
    [](const auto& p) { return std::string(p.param.name); });

// The whole confirmation path touches the game in exactly this order.
TEST_F(GateTest, ConfirmationPathOrder) {
    Start(ConfigText({}));
    const DefaultWorld world = BuildDefaultWorld();
    const auto trace = Traced(world.ada, "/sdc 2 45");
    EXPECT_EQ(GameKeys(trace), (std::vector<std::string>{
                                   "AController.PlayerState",
                                   "AShooterPlayerController.GetPlayerCharacter()",
                                   "APrimalCharacter.GetAimedActor(ECollisionChannel,UActorComponent**,float,float,"
                                   "int*,FHitResult*,bool,bool,bool,bool*)",
                                   "APrimalDinoCharacter.GetPrivateStaticClass()",
                                   "UObjectBase.ClassPrivate",
                                   "UStruct.IsChildOf(UStruct*)",
                                   "APrimalCharacter.IsDead()",
                                   "AController.PlayerState",
                                   "UPrimalActor.TargetingTeam",
                                   "UPrimalActor.TargetingTeam",
                                   "FName.FName(char*,EFindName)",
                                   "UObject.FindFunctionChecked(FName)",
                                   "AActor.ProcessEvent(UFunction*,void*)",
                                   "APrimalDinoCharacter.TamedName",
                               }));
    // One manager per reply, requested after the split and released after the message.
    EXPECT_EQ(
        Ops(trace, {Op::EosId, Op::Split, Op::ProcessEvent, Op::ManagerRequest, Op::Reply, Op::ManagerRelease}),
        (std::vector<Op>{Op::EosId, Op::Split, Op::ProcessEvent, Op::ManagerRequest, Op::Reply, Op::ManagerRelease}));
}

// Each game function the confirmation path calls gets exactly these
// arguments (the host writes them as text: names by their text, null
// pointers as "null").
TEST_F(GateTest, GameCallsGetTheirArguments) {
    Start(ConfigText({}));
    const DefaultWorld world = BuildDefaultWorld();
    const auto trace = Traced(world.ada, "/sdc 2 45");
    const struct {
        const char* key;
        const char* arguments;
    } cases[] = {
        {"APrimalCharacter.GetAimedActor(ECollisionChannel,UActorComponent**,float,float,int*,FHitResult*,bool,bool,"
         "bool,bool*)",
         "6,null,0,0,null,null,false,false,false,null"},
        {"UStruct.IsChildOf(UStruct*)", "PrimalDinoCharacter"},  // the game names classes without prefix
        // Find mode 1: the name is found, or added when the game has none yet.
        {"FName.FName(char*,EFindName)", "ForceUpdateColorSets,1"},
        {"UObject.FindFunctionChecked(FName)", "ForceUpdateColorSets,1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        std::vector<std::string> calls;
        for (const auto& e : trace) {
            const auto* call = e.As<sim::ops::Call>();
            if (call != nullptr && call->key == c.key) calls.push_back(call->arguments);
        }
        EXPECT_EQ(calls, std::vector<std::string>{c.arguments});
    }
}

// Nothing is kept from one command to the next: the second of two equal
// commands asks the host for everything the first asked for, in the same
// order (the keys, the event's name, the module path, the manager, the texts).
TEST_F(GateTest, NothingIsKeptFromOneCommandToTheNext) {
    Start(ConfigText({}));
    const DefaultWorld world = BuildDefaultWorld();
    const auto Calls = [](const Record& trace) {
        std::vector<std::string> calls;
        for (const auto& e : trace) calls.push_back(Describe(e));
        return calls;
    };
    for (const char* line : {"/sdc 2 45", "/sdc"}) {
        SCOPED_TRACE(line);
        const auto first = Traced(world.ada, line);
        const auto second = Traced(world.ada, line);
        EXPECT_EQ(Calls(second), Calls(first));
        EXPECT_EQ(Count(second, Op::ManagerRequest), 1u);
        EXPECT_TRUE(std::any_of(second.begin(), second.end(), [&](const sim::Entry& e) {
            const auto* made = e.As<sim::ops::StringFromWide>();
            return made != nullptr && std::filesystem::path(made->text) == PluginPath();
        })) << "the module path was not made anew";
    }
}

// The line a player reads is made with the host's 8-bit constructor, from
// the formatted text, after the manager was found and before it is sent; the
// module path is the one text made from UTF-16.
TEST_F(GateTest, ReplyLineMadeFromEightBitText) {
    Start(ConfigText({}));
    const DefaultWorld world = BuildDefaultWorld();
    for (const auto& [line, reply] : {std::pair{"/sdc", kSyntaxReply}, std::pair{"/sdc 2 45", Confirmation("Rexy")}}) {
        SCOPED_TRACE(line);
        const auto trace = Traced(world.ada, line);
        EXPECT_EQ(Ops(trace, {Op::StringFromAnsi, Op::StringFromWide, Op::ManagerRequest, Op::Reply}),
                  (std::vector<Op>{Op::StringFromWide, Op::ManagerRequest, Op::StringFromAnsi, Op::Reply}));
        const auto made =
            std::find_if(trace.begin(), trace.end(), [](const auto& e) { return e.op() == Op::StringFromAnsi; });
        ASSERT_NE(made, trace.end());
        EXPECT_EQ(made->template As<sim::ops::StringFromAnsi>()->text, reply);
    }
}

// The team field is read from the creature first, then from the controller,
// on the confirmation path and on the ownership refusal alike.
TEST_F(GateTest, CreatureTeamIsReadBeforeThePlayers) {
    Start(ConfigText({}));
    const DefaultWorld world = BuildDefaultWorld();
    for (sim::Actor* target : {world.rexy, sim::AddActor({.id = "Theirs", .team = 5})}) {
        SCOPED_TRACE(sim::SpecOf(target).id);
        sim::SetAim(world.ada, target);
        std::vector<const void*> read_from;
        for (const auto& e : Traced(world.ada, "/sdc 2 45")) {
            const auto* field = e.As<sim::ops::Field>();
            if (field != nullptr && field->key == "UPrimalActor.TargetingTeam") read_from.push_back(field->object);
        }
        EXPECT_EQ(read_from, (std::vector<const void*>{sim::ActorObject(target), sim::ControllerOf(world.ada)}));
    }
}

// A team is the whole 32-bit number the game keeps: a creature whose team
// differs from the player's (1001) only above the low 16 bits is another
// team's, and is refused.
TEST_F(GateTest, ATeamDifferingOnlyAboveSixteenBitsIsAnotherTeam) {
    Start(ConfigText({}));
    const DefaultWorld world = BuildDefaultWorld();
    // The creature's team above sixteen bits, then the player's.
    sim::SetAim(world.ada, sim::AddActor({.id = "Far", .team = 1001 + 65536}));
    auto replies = Chat(world.ada, "/sdc 2 45");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].text, kOwnershipReply.text);
    EXPECT_TRUE(read_.ColourSets().empty()) << "another team's creature was recoloured";
    sim::PlayerSpec far_player = sim::SpecOf(world.ada);
    far_player.team = 1001 + 65536;
    sim::UpdatePlayer(world.ada, far_player);
    sim::SetAim(world.ada, world.rexy);
    replies = Chat(world.ada, "/sdc 2 45");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].text, kOwnershipReply.text);
    EXPECT_TRUE(read_.ColourSets().empty()) << "another team's creature was recoloured";
}

// The dead-creature and other-team refusals stop before the event is sought.
TEST_F(GateTest, RefusedTargetsNeverReachTheEvent) {
    Start(ConfigText({}));
    const DefaultWorld world = BuildDefaultWorld();
    for (sim::Actor* target :
         {sim::AddActor({.id = "Dead", .team = 1001, .dead = true}), sim::AddActor({.id = "Theirs", .team = 5})}) {
        sim::SetAim(world.ada, target);
        const auto keys = GameKeys(Traced(world.ada, "/sdc 2 45"));
        EXPECT_EQ(std::count(keys.begin(), keys.end(), "UObject.FindFunctionChecked(FName)"), 0);
        EXPECT_EQ(std::count(keys.begin(), keys.end(), "AActor.ProcessEvent(UFunction*,void*)"), 0);
    }
}

// The module path the manager is asked for is the plugin module's own file.
TEST_F(GateTest, ReplyNamesThePluginModule) {
    Start(ConfigText({}));
    const DefaultWorld world = BuildDefaultWorld();
    const auto replies = Chat(world.ada, "/sdc");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(std::filesystem::path(replies[0].module_path), PluginPath());
}

// An empty command text (no chat line reaches it; the host may call it all
// the same) is named empty in the syntax reply.
TEST_F(GateTest, EmptyCommandTextNamedEmpty) {
    Start(ConfigText({.command = ""}));
    const DefaultWorld world = BuildDefaultWorld();
    ASSERT_TRUE(sim::RunCommand(u"", sim::ControllerOf(world.ada), u"/x"));
    const auto replies = read_.Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].text, SyntaxReply(""));
    ExpectCleanHost();
}

TEST_F(GateTest, CommandTextAboveAsciiShownAsQuestionMarks) {
    Start(ConfigText({.command = "/f\u00e4rg"}));
    const DefaultWorld world = BuildDefaultWorld();
    EXPECT_EQ(ReplyText(world.ada, "/f\u00e4rg 2"), SyntaxReply("/f?rg"));
}

}  // namespace
}  // namespace harness
