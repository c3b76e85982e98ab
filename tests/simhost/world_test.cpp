// The world's records: what an update changes in the game objects, what it
// may not change, and lookups by name and id.
#include <gmock/gmock.h>

#include "host/lookup.h"
#include "host_test.h"
#include "simhost/sim/keyed_call.h"
#include "world_helpers.h"

namespace {

using WorldTest = HostTest;
using ::testing::HasSubstr;

APrimalCharacter* CharacterOf(sim::Player* player) {
    return sim::CallByKey<APrimalCharacter*>("AShooterPlayerController.GetPlayerCharacter()",
                                             sim::ControllerOf(player));
}

// Every field of the record lands in the game objects and reads back.
TEST_F(WorldTest, AnUpdatedPlayerHoldsTheWholeRecord) {
    sim::Player* ada = AddPlayerNamed("Ada", 7);
    sim::PlayerSpec spec = sim::SpecOf(ada);
    spec.eos_id = "EOS-NEW";
    spec.team = 1001;
    spec.admin = true;
    spec.permissions = {"Hidepaint", "Other"};
    spec.player_state = false;
    sim::UpdatePlayer(ada, spec);

    const sim::PlayerSpec now = sim::SpecOf(ada);
    EXPECT_EQ(now.name, "Ada");
    EXPECT_EQ(now.eos_id, "EOS-NEW");
    EXPECT_EQ(now.team, 1001);
    EXPECT_TRUE(now.admin);
    EXPECT_EQ(now.permissions, (std::vector<std::string>{"Hidepaint", "Other"}));
    EXPECT_FALSE(now.player_state);
    EXPECT_TRUE(now.character);
    EXPECT_EQ(sim::FieldByKey<std::int32_t>(sim::ControllerOf(ada), kTeam), 1001);
    EXPECT_EQ(sim::FieldByKey<std::int32_t>(CharacterOf(ada), kTeam), 1001) << "the character keeps the player's team";
    EXPECT_EQ(sim::FieldByKey<void*>(sim::ControllerOf(ada), kPlayerState), nullptr);

    spec.character = false;
    spec.player_state = true;
    sim::UpdatePlayer(ada, spec);
    EXPECT_EQ(CharacterOf(ada), nullptr);
    EXPECT_NE(sim::FieldByKey<void*>(sim::ControllerOf(ada), kPlayerState), nullptr);
}

TEST_F(WorldTest, AnUpdatedCreatureHoldsTheWholeRecord) {
    sim::Actor* rex = AddActorOf(sim::ActorKind::Creature, "rex", 7);
    sim::ActorSpec spec = sim::SpecOf(rex);
    spec.tamed_name = "Big Rex";
    spec.name_tag = "";
    spec.team = 1001;
    spec.dead = true;
    spec.colour_event = false;
    spec.colours = {1, 2, 3, 4, 5, 6};
    sim::UpdateActor(rex, spec);

    const sim::ActorSpec now = sim::SpecOf(rex);
    EXPECT_EQ(now.tamed_name, "Big Rex");
    EXPECT_EQ(now.name_tag, "");
    EXPECT_EQ(now.team, 1001);
    EXPECT_TRUE(now.dead);
    EXPECT_FALSE(now.colour_event);
    EXPECT_EQ(now.colours, (std::array<std::int32_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Storage(sim::FieldByKey<FString>(sim::ActorObject(rex), kTamedName)), std::u16string(u"Big Rex\0", 8));
    EXPECT_EQ(sim::FieldByKey<std::int32_t>(sim::ActorObject(rex), kTeam), 1001);
}

// A structure has no tamed name, death or colours: those fields are left
// alone, its team changes.
TEST_F(WorldTest, AStructureTakesOnlyWhatItHas) {
    sim::Actor* wall = AddActorOf(sim::ActorKind::Structure, "wall", 7);
    sim::ActorSpec spec = sim::SpecOf(wall);
    spec.team = 3;
    spec.tamed_name = "Wally";
    spec.dead = true;
    spec.colours = {9, 9, 9, 9, 9, 9};
    sim::UpdateActor(wall, spec);
    const sim::ActorSpec now = sim::SpecOf(wall);
    EXPECT_EQ(now.team, 3);
    EXPECT_EQ(now.tamed_name, "");
    EXPECT_FALSE(now.dead);
    EXPECT_EQ(now.colours, (std::array<std::int32_t, 6>{}));
}

// Identity is the world's: a record naming another player or actor, or
// another kind, is a fault and changes nothing.
TEST_F(WorldTest, ARecordOfAnotherIdentityIsAFaultAndChangesNothing) {
    sim::Player* ada = AddPlayerNamed("Ada", 7);
    sim::Actor* rex = AddActorOf(sim::ActorKind::Creature, "rex", 7);

    sim::PlayerSpec renamed = sim::SpecOf(ada);
    renamed.name = "Bob";
    renamed.team = 99;
    sim::UpdatePlayer(ada, renamed);
    std::vector<std::string> faults = read_.Faults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_THAT(faults[0], HasSubstr("name cannot change"));
    EXPECT_EQ(sim::SpecOf(ada).team, 7);
    EXPECT_EQ(sim::FindPlayer("Bob"), nullptr);

    for (const bool change_kind : {false, true}) {
        SCOPED_TRACE(change_kind ? "kind" : "id");
        sim::ActorSpec other = sim::SpecOf(rex);
        if (change_kind)
            other.kind = sim::ActorKind::Structure;
        else
            other.id = "raptor";
        other.team = 99;
        sim::UpdateActor(rex, other);
        faults = read_.Faults();
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_THAT(faults[0], HasSubstr("cannot change"));
        EXPECT_EQ(sim::SpecOf(rex).team, 7);
        EXPECT_EQ(sim::SpecOf(rex).kind, sim::ActorKind::Creature);
    }
}

// Lookups find the first of a name or id, as the world lists them, and
// nothing once the world is emptied.
TEST_F(WorldTest, LookupsFindTheFirstOfANameAndNothingAfterAReset) {
    sim::Player* first = AddPlayerNamed("Ada", 1);
    AddPlayerNamed("Ada", 2);
    sim::Actor* rex = AddActorOf(sim::ActorKind::Creature, "rex", 1);
    AddActorOf(sim::ActorKind::Structure, "rex", 2);
    EXPECT_EQ(sim::FindPlayer("Ada"), first);
    EXPECT_EQ(sim::FindActor("rex"), rex);
    EXPECT_EQ(sim::FindPlayer("ada"), nullptr) << "names compare with letter case";
    EXPECT_EQ(sim::FindActor(""), nullptr);
    EXPECT_EQ(sim::Players().size(), 2u);
    sim::ResetWorld();
    EXPECT_EQ(sim::FindPlayer("Ada"), nullptr);
    EXPECT_EQ(sim::FindActor("rex"), nullptr);
}

}  // namespace
