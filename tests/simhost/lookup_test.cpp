/*
 * Checks how string keys are resolved to the host's functions, fields and bit fields. A function
 * key needs no object, while a field key is read from one and must suit its class. A known key on
 * the wrong object records a fault and reads as zero, so the test goes on; an unknown key ends the
 * process, which takes a death test to observe.
 */
#include <gmock/gmock.h>

#include "host_test.h"
#include "simhost/sim/keyed_call.h"
#include "world_helpers.h"

namespace {

using LookupTest = HostTest;
using ::testing::HasSubstr;

TEST_F(LookupTest, EveryFunctionKeyResolves) {
    // Keys are matched character for character, so these spellings matter down to the missing
    // spaces. An unknown key ends the process naming itself, so a lost entry would stop the run
    // here and not just fail one expectation.
    for (const char* key : {
             "FMemory.Malloc(unsigned__int64,unsignedint)",
             "FMemory.Free(void*)",
             "AShooterPlayerController.GetPlayerCharacter()",
             "APrimalCharacter.GetAimedActor(ECollisionChannel,UActorComponent**,float,float,int*,FHitResult*,bool,"
             "bool,bool,bool*)",
             "APrimalDinoCharacter.GetPrivateStaticClass()",
             "UStruct.IsChildOf(UStruct*)",
             "APrimalCharacter.IsDead()",
             "FName.FName(char*,EFindName)",
             "UObject.FindFunctionChecked(FName)",
             "AActor.ProcessEvent(UFunction*,void*)",
             "FName.ToString(FString&)",
         }) {
        EXPECT_NE(GetAddress(key), nullptr) << key;
    }
}

// One key serves creatures, structures and controllers. The teams 1001, 5 and 3 differ, so a value
// read from the wrong object would show.
TEST_F(LookupTest, TargetingTeamReadsFromCreaturesAndControllersAlike) {
    sim::Player* ada = AddPlayerNamed("Ada", 1001);
    const struct {
        const char* name;
        const void* object;
        std::int32_t team;
    } cases[] = {
        {"creature", sim::ActorObject(AddActorOf(sim::ActorKind::Creature, "rex", 1001)), 1001},
        {"creature of another team", sim::ActorObject(AddActorOf(sim::ActorKind::Creature, "raptor", 5)), 5},
        {"structure", sim::ActorObject(AddActorOf(sim::ActorKind::Structure, "wall", 3)), 3},
        {"controller", sim::ControllerOf(ada), 1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sim::FieldByKey<std::int32_t>(c.object, kTeam), c.team);
    }
}

TEST_F(LookupTest, PlayerStateIsNullExactlyWhenThePlayerHasNone) {
    sim::Player* ada = AddPlayerNamed("Ada");
    // The state is present first and then taken away, so the second pass also checks that an
    // update clears a pointer that was set before.
    for (const bool present : {true, false}) {
        sim::PlayerSpec spec = sim::SpecOf(ada);
        spec.player_state = present;
        sim::UpdatePlayer(ada, spec);
        EXPECT_EQ(sim::FieldByKey<void*>(sim::ControllerOf(ada), kPlayerState) != nullptr, present);
    }
}

// The admin bit shares its word with set neighbours, so reading the whole
// word, or the wrong bit, gives a wrong answer.
TEST_F(LookupTest, AdminBitFieldSelectsOneBitOfARealWord) {
    sim::Player* ada = AddPlayerNamed("Ada");
    for (const bool admin : {false, true}) {
        SCOPED_TRACE(admin);
        sim::PlayerSpec spec = sim::SpecOf(ada);
        spec.admin = admin;
        sim::UpdatePlayer(ada, spec);
        // The result carries the word's address and the bit's place in it, so it is fetched again
        // after each update.
        const BitField field = GetBitField(sim::ControllerOf(ada), kIsAdmin);
        EXPECT_EQ(field.bits, 1u);
        EXPECT_NE(field.offset, 0u);
        // The mask has only the admin bit set; clearing it must leave other bits, even in the pass
        // where admin is false.
        EXPECT_NE(*field.word & ~(1u << field.offset), 0u);
        EXPECT_EQ(field.IsSet(), admin);
    }
}

TEST_F(LookupTest, TamedNameIsTheWorldsFString) {
    sim::Actor* rex = AddActorOf(sim::ActorKind::Creature, "rex");
    const FString& name = sim::FieldByKey<FString>(sim::ActorObject(rex), kTamedName);
    // The length of 5 is given because a string built from the bare literal would stop at the zero
    // and lose the terminator that the count includes.
    EXPECT_EQ(Storage(name), std::u16string(u"Rexy\0", 5));
    sim::ActorSpec spec = sim::SpecOf(rex);
    spec.tamed_name = "";
    sim::UpdateActor(rex, spec);
    // An empty name has no storage at all, so its count is 0 and not 1 for a lone terminator.
    EXPECT_EQ(sim::FieldByKey<FString>(sim::ActorObject(rex), kTamedName).Data.ArrayNum, 0);
    // A name given as units can hold just the terminator. It is as empty to a reader as the one
    // above but has count 1, so code that tests only for count 0 would miss it.
    spec.tamed_name_units = std::u16string(1, u'\0');
    sim::UpdateActor(rex, spec);
    EXPECT_EQ(sim::FieldByKey<FString>(sim::ActorObject(rex), kTamedName).Data.ArrayNum, 1);
    // An update that leaves the text as it is keeps the storage: the
    // terminator-only name stays count 1 when only the team changes.
    spec = sim::SpecOf(rex);
    spec.team = 8;
    sim::UpdateActor(rex, spec);
    EXPECT_EQ(sim::FieldByKey<FString>(sim::ActorObject(rex), kTamedName).Data.ArrayNum, 1);
}

TEST_F(LookupTest, AFieldOfTheWrongClassIsAFaultAndReadsZero) {
    sim::Player* ada = AddPlayerNamed("Ada");
    const void* structure = sim::ActorObject(AddActorOf(sim::ActorKind::Structure, "wall"));
    const void* creature = sim::ActorObject(AddActorOf(sim::ActorKind::Creature, "rex"));
    // The values are non-zero, so a read that went ahead inside this array would not pass for the
    // expected 0.
    static const std::int64_t not_an_object[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const struct {
        const char* name;
        const void* object;
        const char* key;
    } cases[] = {
        {"tamed name of a structure", structure, kTamedName},
        {"tamed name of a controller", sim::ControllerOf(ada), kTamedName},
        {"player state of a creature", creature, kPlayerState},
        {"team of no object", not_an_object, kTeam},
        {"team of null", nullptr, kTeam},
        {"a function key as a field", creature, "APrimalCharacter.IsDead()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read as a 64-bit integer whatever the field's type, since a refused read must give zero
        // in each case.
        EXPECT_EQ(sim::FieldByKey<std::int64_t>(c.object, c.key), 0);
        const std::vector<std::string> faults = read_.Faults();
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_THAT(faults[0], HasSubstr(c.key));
    }
    // Even after a refusal the bit field must be usable: IsSet is called on it and answers false,
    // so a failed lookup does not grant admin.
    EXPECT_FALSE(GetBitField(creature, kIsAdmin).IsSet());
    EXPECT_EQ(read_.Faults().size(), 1u);
}

// The first two keys differ from ones resolved above by a single space. They must still be
// unknown, so no spaces are trimmed or ignored in the comparison.
TEST(LookupDeathTest, AnUnknownKeyEndsTheProcessNamingTheKey) {
    const struct {
        const char* key;
        bool field;
    } cases[] = {
        {"APrimalCharacter.IsDead( )", false},
        {"FMemory.Free(void *)", false},
        {"AController.Playerstate", true},
        {"UPrimalActor.TargetingTeam ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.field) {
            // Field keys go through the overload that takes an object; this integer only provides
            // a non-null address for it.
            int object = 0;
            EXPECT_DEATH(GetAddress(&object, c.key), ::testing::HasSubstr(c.key));
        } else {
            EXPECT_DEATH(GetAddress(c.key), ::testing::HasSubstr(c.key));
        }
    }
}

}  // namespace
