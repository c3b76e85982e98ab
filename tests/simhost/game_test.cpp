/*
 * Drives the simulated game through the same string keys a plugin would use, and compares what the
 * calls return, record and refuse. Small helpers wrap the keyed calls; the tests build players and
 * actors, change them by copying their spec, editing it and applying it again, then call in.
 * Reading faults or colour sets takes them out of the record, so each read covers what happened
 * since the last one. A test that provokes faults must read them, because the fixture's teardown
 * fails on leftovers.
 */
#include <functional>

#include <gmock/gmock.h>

#include "host/game.h"
#include "host_test.h"
#include "simhost/sim/keyed_call.h"
#include "harness/record.h"
#include "world_helpers.h"

namespace {

using GameTest = HostTest;
using ::testing::HasSubstr;

UStruct* DinoClass() { return sim::CallByKey<UStruct*>("APrimalDinoCharacter.GetPrivateStaticClass()"); }

UStruct* ClassOf(const void* object) { return sim::FieldByKey<UStruct*>(object, "UObjectBase.ClassPrivate"); }

// A member function is called with its object as the first argument, so cls is the class asked
// about and parent the one it may descend from.
bool IsChildOf(UStruct* cls, UStruct* parent) {
    return sim::CallByKey<bool, UStruct*, UStruct*>("UStruct.IsChildOf(UStruct*)", cls, parent);
}

// Mode 1 adds the text to the names if needed and mode 0 only finds it. The constructor runs on a
// name that already exists, so a refused mode hands back one with index and number 0, which the
// fault test relies on.
FName Name(const char* text, int mode = 1) {
    FName name;
    sim::CallByKey<void, FName*, const char*, EFindName>("FName.FName(char*,EFindName)", &name, text,
                                                         static_cast<EFindName>(mode));
    return name;
}

UFunction* FindFunction(const void* actor, FName name) {
    // The trailing 1 is an integer the key's text does not show but the call requires; the fault
    // test passes 0 and is refused. The cast only drops const, since the call takes a mutable
    // object.
    return sim::CallByKey<UFunction*, UObject*, FName, int>("UObject.FindFunctionChecked(FName)",
                                                            static_cast<UObject*>(const_cast<void*>(actor)), name, 1);
}

// Here params points to two 32-bit integers, region first and colour second. Nothing in the call
// carries their size, so the caller must supply both.
void ProcessEvent(const void* actor, UFunction* function, void* params) {
    sim::CallByKey<void, AActor*, UFunction*, void*>("AActor.ProcessEvent(UFunction*,void*)",
                                                     static_cast<AActor*>(const_cast<void*>(actor)), function, params);
}

TEST_F(GameTest, OnlyCreaturesAreChildrenOfTheCreatureClass) {
    sim::Player* ada = AddPlayerNamed("Ada");
    // Read from a live actor, so the test covers the class pointer that objects really carry.
    UStruct* creature = ClassOf(sim::ActorObject(AddActorOf(sim::ActorKind::Creature, "rex")));
    const struct {
        const char* name;
        UStruct* cls;
        UStruct* parent;
        bool child;
    } cases[] = {
        {"a creature's class", creature, DinoClass(), true},
        {"the creature class itself", DinoClass(), DinoClass(), true},
        {"a structure's class", ClassOf(sim::ActorObject(AddActorOf(sim::ActorKind::Structure, "wall"))), DinoClass(),
         false},
        {"another player's character", ClassOf(sim::ActorObject(AddActorOf(sim::ActorKind::Character, "bob"))),
         DinoClass(), false},
        {"a controller's class", ClassOf(sim::ControllerOf(ada)), DinoClass(), false},
        {"the parent is no child of its descendant", DinoClass(), creature, false},
        {"no parent", creature, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No row may record a fault, not even the null parent: the test reads none, and teardown
        // would report it.
        EXPECT_EQ(IsChildOf(c.cls, c.parent), c.child);
    }
    // The two classes must differ, or the first row would be true by identity and would say
    // nothing about descent.
    EXPECT_NE(creature, DinoClass());
}

TEST_F(GameTest, AimRecordsItsArgumentsAndReturnsWhatTheCharacterAimsAt) {
    sim::Player* ada = AddPlayerNamed("Ada");
    sim::Actor* rex = AddActorOf(sim::ActorKind::Creature, "rex");
    auto* character = sim::CallByKey<APrimalCharacter*, AShooterPlayerController*>(
        "AShooterPlayerController.GetPlayerCharacter()", sim::ControllerOf(ada));
    ASSERT_NE(character, nullptr);
    constexpr char kAim[] =
        "APrimalCharacter.GetAimedActor(ECollisionChannel,UActorComponent**,float,float,int*,FHitResult*,bool,bool,"
        "bool,bool*)";
    // These are the arguments a chat command passes: channel 6, zero distances, null outputs and
    // all flags false. Other values are faults, as a later test shows.
    auto aim = [&] {
        return sim::CallByKey<AActor*, APrimalCharacter*, ECollisionChannel, UActorComponent**, float, float, int*,
                              FHitResult*, bool, bool, bool, bool*>(
            kAim, character, ECollisionChannel{6}, nullptr, 0.0f, 0.0f, nullptr, nullptr, false, false, false, nullptr);
    };
    // With no aim set the result is plain null and not a fault.
    EXPECT_EQ(aim(), nullptr);
    sim::SetAim(ada, rex);
    const std::vector<sim::Entry> trace = harness::TraceOf([&] { EXPECT_EQ(aim(), sim::ActorObject(rex)); });
    ASSERT_EQ(trace.size(), 2u);
    // The kind is asserted before the entry is read as a Call, so a changed trace stops the test
    // here and As is not dereferenced on another kind of entry.
    ASSERT_EQ(trace[1].op(), sim::Op::Call);
    // The record writes the 0.0f arguments as 0 and null pointers as null, in the order of the
    // parameters.
    EXPECT_EQ(trace[1].As<sim::ops::Call>()->arguments, "6,null,0,0,null,null,false,false,false,null");

    // Starting from the player's current spec keeps everything else as it is; only the character
    // goes away. The controller must still answer, now with null, and the character pointer
    // fetched above is not used again.
    sim::PlayerSpec gone = sim::SpecOf(ada);
    gone.character = false;
    sim::UpdatePlayer(ada, gone);
    EXPECT_EQ(
        sim::CallByKey<APrimalCharacter*>("AShooterPlayerController.GetPlayerCharacter()", sim::ControllerOf(ada)),
        nullptr);
}

// A search that misses gives null without a fault, which teardown confirms since the test reads
// none. The misspelt name uses mode 0, so looking it up does not add it to the names first.
TEST_F(GameTest, TheColourEventIsFoundOnlyByItsExactName) {
    sim::Actor* rex = AddActorOf(sim::ActorKind::Creature, "rex");
    sim::Actor* plain = AddActorOf(sim::ActorKind::Creature, "plain");
    // Both creatures start alike; turning the event off for one shows that the search depends on
    // the actor and not just on the name.
    sim::ActorSpec without = sim::SpecOf(plain);
    without.colour_event = false;
    sim::UpdateActor(plain, without);
    const struct {
        const char* name;
        const void* actor;
        FName event;
        bool found;
    } cases[] = {
        {"creature with the event", sim::ActorObject(rex), Name("ForceUpdateColorSets"), true},
        {"creature without it", sim::ActorObject(plain), Name("ForceUpdateColorSets"), false},
        {"letter case differs", sim::ActorObject(rex), Name("forceupdatecolorsets"), false},
        {"found but never added", sim::ActorObject(rex), Name("ForceUpdateColourSets", 0), false},
        {"structure", sim::ActorObject(AddActorOf(sim::ActorKind::Structure, "wall")), Name("ForceUpdateColorSets"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindFunction(c.actor, c.event) != nullptr, c.found);
    }
}

TEST_F(GameTest, ProcessEventSetsTheRegionAndRejectsWhatTheGameWouldNot) {
    sim::Actor* rex = AddActorOf(sim::ActorKind::Creature, "rex");
    sim::Actor* other = AddActorOf(sim::ActorKind::Creature, "other");
    // The function is found on rex and belongs to it, which the row with the other creature turns
    // into a fault further down.
    UFunction* event = FindFunction(sim::ActorObject(rex), Name("ForceUpdateColorSets"));
    // The edges of what the command may send: region 0 and 5, colours 1, 100, 128 and 254.
    std::int32_t first[2] = {0, 1};
    // Colours are valid from 1 to 100 and from 128 to 254, so 100 and 128 are the two sides of the
    // gap. All three calls go to region 0, where the last one leaves 128.
    std::int32_t low_top[2] = {0, 100};
    std::int32_t high_bottom[2] = {0, 128};
    ProcessEvent(sim::ActorObject(rex), event, first);
    ProcessEvent(sim::ActorObject(rex), event, low_top);
    ProcessEvent(sim::ActorObject(rex), event, high_bottom);
    // This read also empties the record, so the next one returns 1 set and not 4.
    EXPECT_EQ(read_.ColourSets().size(), 3u);
    std::int32_t params[2] = {5, 254};
    ProcessEvent(sim::ActorObject(rex), event, params);
    EXPECT_EQ(sim::Colours(rex)[5], 254);
    const std::vector<sim::ColourSet> sets = read_.ColourSets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].actor, "rex");
    EXPECT_EQ(sets[0].region, 5);
    EXPECT_EQ(sets[0].colour, 254);

    // Each array breaks a single rule: region 6 comes with the valid colour 1, and the bad colours
    // come with the valid region 1.
    std::int32_t outside[2] = {6, 1};
    std::int32_t colour_0[2] = {1, 0};
    std::int32_t colour_101[2] = {1, 101};
    std::int32_t colour_127[2] = {1, 127};
    std::int32_t colour_255[2] = {1, 255};
    // Cut to an unsigned byte, -45 would become 211, which lies within 128-254; the range must
    // therefore be checked on the full integer.
    std::int32_t colour_negative[2] = {1, -45};
    const struct {
        const char* name;
        const void* actor;
        void* params;
        const char* fault;
    } faults[] = {
        {"region outside 0-5", sim::ActorObject(rex), outside, "region 6"},
        {"colour 0", sim::ActorObject(rex), colour_0, "colour 0 outside 1-100 and 128-254"},
        {"colour 101", sim::ActorObject(rex), colour_101, "colour 101 outside"},
        {"colour 127", sim::ActorObject(rex), colour_127, "colour 127 outside"},
        {"colour 255", sim::ActorObject(rex), colour_255, "colour 255 outside"},
        {"colour -45", sim::ActorObject(rex), colour_negative, "colour -45 outside"},
        {"another creature's function", sim::ActorObject(other), params, "belongs to"},
        {"no parameters", sim::ActorObject(rex), nullptr, "null parameter"},
    };
    // Every row passes rex's event. The other creature gets the valid pair 5 and 254, so its fault
    // can come only from the owner not matching.
    for (const auto& c : faults) {
        SCOPED_TRACE(c.name);
        ProcessEvent(c.actor, event, c.params);
        const std::vector<std::string> caught = read_.Faults();
        ASSERT_EQ(caught.size(), 1u);
        EXPECT_THAT(caught[0], HasSubstr(c.fault));
    }
    EXPECT_EQ(read_.ColourSets().size(), 0u);
    // Region 0 holds 128 from the third call and region 5 holds 254. Region 1 is still 0 although
    // five refused calls named it, so a refusal writes nothing.
    EXPECT_EQ(sim::Colours(rex), (std::array<std::int32_t, 6>{128, 0, 0, 0, 0, 254}));
}

// The filled FString is the caller's: one new block of exactly count units.
TEST_F(GameTest, NameTagToStringFillsANewFString) {
    sim::Actor* rex = AddActorOf(sim::ActorKind::Creature, "rex");
    const struct {
        const char* name;
        const char* tag;
        std::u16string text;
    } cases[] = {
        {"a tag", "Rex the Great", u"Rex the Great"},
        {"an empty tag is the None name", "", u"None"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ActorSpec tagged = sim::SpecOf(rex);
        tagged.name_tag = c.tag;
        sim::UpdateActor(rex, tagged);
        // Taken after the actor is updated, so the difference below counts the string's own block
        // and not the change of the tag.
        const sim::AllocStats before = sim::Allocations();
        // Declared inside the loop so that each row fills an FString that is still empty.
        FString text;
        sim::CallByKey<void, const FName*, FString*>(
            "FName.ToString(FString&)",
            &sim::FieldByKey<FName>(sim::ActorObject(rex), "APrimalDinoCharacter.DinoNameTag"), &text);
        // The count includes the terminator: the empty tag gives 5 units, the four letters of None
        // and a zero.
        EXPECT_EQ(Storage(text), c.text + u'\0');
        // Capacity equals count, so no spare room is allocated.
        EXPECT_EQ(text.Data.ArrayMax, text.Data.ArrayNum);
        EXPECT_EQ(sim::Allocations().live_blocks - before.live_blocks, 1);
    }
}

// A call with an argument the game would not take is a fault naming what
// was wrong, and gives nothing: the stand-in never guesses what was meant.
TEST_F(GameTest, ArgumentsTheGameWouldNotTakeAreFaults) {
    sim::Player* ada = AddPlayerNamed("Ada");
    sim::Actor* rex = AddActorOf(sim::ActorKind::Creature, "rex");
    // With the aim set on rex, an accepted call would return its object. A null result therefore
    // shows a refusal and not merely that nothing was aimed at.
    sim::SetAim(ada, rex);
    auto* character = sim::CallByKey<APrimalCharacter*, AShooterPlayerController*>(
        "AShooterPlayerController.GetPlayerCharacter()", sim::ControllerOf(ada));
    constexpr char kAim[] =
        "APrimalCharacter.GetAimedActor(ECollisionChannel,UActorComponent**,float,float,int*,FHitResult*,bool,bool,"
        "bool,bool*)";
    // These exist to give the output parameters non-null addresses. Each row passes at most one of
    // them, and the test does not look at what they hold.
    UActorComponent* component = nullptr;
    int body = 0;
    bool hit = false;
    // Takes every argument but the hit result, which stays null, so a row can move one value away
    // from the accepted list.
    auto aim = [&](int channel, UActorComponent** c, float distance, float radius, int* b, bool sweep, bool players,
                   bool trace, bool* h) {
        return sim::CallByKey<AActor*, APrimalCharacter*, ECollisionChannel, UActorComponent**, float, float, int*,
                              FHitResult*, bool, bool, bool, bool*>(
            kAim, character, static_cast<ECollisionChannel>(channel), c, distance, radius, b, nullptr, sweep, players,
            trace, h);
    };
    const void* actor = sim::ActorObject(rex);
    // Lives outside the table because the last row's lambda fills it by reference; it starts
    // empty, with count and capacity 0.
    FString filled;
    const struct {
        const char* name;
        std::function<bool()> call;  // true when the call gave something
        const char* fault;
    } cases[] = {
        {"aim on another channel",
         [&] { return aim(5, nullptr, 0, 0, nullptr, false, false, false, nullptr) != nullptr; },
         "arguments 5,null,0,0,"},
        {"aim with a component out",
         [&] { return aim(6, &component, 0, 0, nullptr, false, false, false, nullptr) != nullptr; },
         "a chat command passes 6,null,0,0,null,null,false,false,false,null"},
        {"aim with a distance",
         [&] { return aim(6, nullptr, 100, 0, nullptr, false, false, false, nullptr) != nullptr; },
         "arguments 6,null,100,0,"},
        {"aim with a body out", [&] { return aim(6, nullptr, 0, 0, &body, false, false, false, nullptr) != nullptr; },
         "GetAimedActor"},
        {"aim with a flag set", [&] { return aim(6, nullptr, 0, 0, nullptr, false, true, false, nullptr) != nullptr; },
         "null,null,false,true,false,null"},
        {"aim with a hit out", [&] { return aim(6, nullptr, 0, 0, nullptr, false, false, false, &hit) != nullptr; },
         "GetAimedActor"},
        {"name in a mode the game has not",
         [&] {
             const FName name = Name("ForceUpdateColorSets", 2);
             // Either part being non-zero would mean that a name was made in spite of the unknown
             // mode.
             return name.ComparisonIndex != 0 || name.Number != 0;
         },
         "find mode 2; the game knows 0 (find) and 1 (add)"},
        {"function search with integer 0",
         [&] {
             return sim::CallByKey<UFunction*, UObject*, FName, int>("UObject.FindFunctionChecked(FName)",
                                                                     static_cast<UObject*>(const_cast<void*>(actor)),
                                                                     Name("ForceUpdateColorSets"), 0) != nullptr;
         },
         "UObject.FindFunctionChecked(FName): integer 0, not 1"},
        {"name text into a broken FString",
         [&] {
             // Count 3 over capacity 0 claims units that have no storage, so the call must refuse
             // the string before writing to it.
             filled.Data.ArrayNum = 3;  // a count beyond its capacity
             sim::CallByKey<void, const FName*, FString*>(
                 "FName.ToString(FString&)", &sim::FieldByKey<FName>(actor, "APrimalDinoCharacter.DinoNameTag"),
                 &filled);
             const bool gave = filled.Data.Data != nullptr;
             // The count returns to 0 so that the string matches its empty storage again before it
             // is destroyed.
             filled.Data.ArrayNum = 0;
             return gave;
         },
         "FName.ToString(FString&): FString with count 3 and capacity 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call());
        // Exactly one fault is expected, and reading it here clears the record for the next row.
        // The call has to come first, since it is what records the fault.
        EXPECT_THAT(read_.Faults(), ::testing::ElementsAre(HasSubstr(c.fault)));
    }
}

}  // namespace
