#include <gmock/gmock.h>

#include "host/game.h"
#include "simhost/keyed_call.h"
#include "host_test.h"
#include "world_helpers.h"

namespace {

using GameTest = HostTest;
using ::testing::HasSubstr;

UStruct* DinoClass() { return sim::CallByKey<UStruct*>("APrimalDinoCharacter.GetPrivateStaticClass()"); }

UStruct* ClassOf(const void* object) { return sim::FieldByKey<UStruct*>(object, "UObjectBase.ClassPrivate"); }

bool IsChildOf(UStruct* cls, UStruct* parent) {
    return sim::CallByKey<bool, UStruct*, UStruct*>("UStruct.IsChildOf(UStruct*)", cls, parent);
}

FName Name(const char* text, int mode = 1) {
    FName name;
    sim::CallByKey<void, FName*, const char*, EFindName>("FName.FName(char*,EFindName)", &name, text,
                                                       static_cast<EFindName>(mode));
    return name;
}

UFunction* FindFunction(const void* actor, FName name) {
    return sim::CallByKey<UFunction*, UObject*, FName, int>("UObject.FindFunctionChecked(FName)",
                                                         static_cast<UObject*>(const_cast<void*>(actor)), name, 1);
}

void ProcessEvent(const void* actor, UFunction* function, void* params) {
    sim::CallByKey<void, AActor*, UFunction*, void*>("AActor.ProcessEvent(UFunction*,void*)",
                                                   static_cast<AActor*>(const_cast<void*>(actor)), function, params);
}

TEST_F(GameTest, OnlyCreaturesAreChildrenOfTheCreatureClass) {
    sim::Player* ada = AddPlayerNamed("Ada");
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
        EXPECT_EQ(IsChildOf(c.cls, c.parent), c.child);
    }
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
    auto aim = [&] {
        return sim::CallByKey<AActor*, APrimalCharacter*, ECollisionChannel, UActorComponent**, float, float, int*,
                            FHitResult*, bool, bool, bool, bool*>(kAim, character, ECollisionChannel{6}, nullptr, 0.0f,
                                                                  0.0f, nullptr, nullptr, false, false, false, nullptr);
    };
    EXPECT_EQ(aim(), nullptr);
    sim::SetAim(ada, rex);
    sim::SetTracing(true);
    EXPECT_EQ(aim(), sim::ActorObject(rex));
    sim::SetTracing(false);
    const std::vector<sim::TraceEntry> trace = sim::TakeTrace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[1].op, sim::Op::Call);
    EXPECT_EQ(trace[1].detail, "6,null,0,0,null,null,false,false,false,null");

    sim::SetCharacter(ada, false);
    EXPECT_EQ(sim::CallByKey<APrimalCharacter*>("AShooterPlayerController.GetPlayerCharacter()",
                                              sim::ControllerOf(ada)),
              nullptr);
}

TEST_F(GameTest, TheColourEventIsFoundOnlyByItsExactName) {
    sim::Actor* rex = AddActorOf(sim::ActorKind::Creature, "rex");
    sim::Actor* plain = AddActorOf(sim::ActorKind::Creature, "plain");
    sim::SetColourEvent(plain, false);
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
    UFunction* event = FindFunction(sim::ActorObject(rex), Name("ForceUpdateColorSets"));
    std::int32_t params[2] = {5, 254};
    ProcessEvent(sim::ActorObject(rex), event, params);
    EXPECT_EQ(sim::Colours(rex)[5], 254);
    const std::vector<sim::ColourSet> sets = sim::TakeColourSets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].actor, "rex");
    EXPECT_EQ(sets[0].region, 5);
    EXPECT_EQ(sets[0].colour, 254);

    std::int32_t outside[2] = {6, 1};
    const struct {
        const char* name;
        const void* actor;
        void* params;
        const char* fault;
    } faults[] = {
        {"region outside 0-5", sim::ActorObject(rex), outside, "region 6"},
        {"another creature's function", sim::ActorObject(other), params, "belongs to"},
        {"no parameters", sim::ActorObject(rex), nullptr, "null parameter"},
    };
    for (const auto& c : faults) {
        SCOPED_TRACE(c.name);
        ProcessEvent(c.actor, event, c.params);
        const std::vector<std::string> caught = TakeFaults();
        ASSERT_EQ(caught.size(), 1u);
        EXPECT_THAT(caught[0], HasSubstr(c.fault));
    }
    EXPECT_EQ(sim::TakeColourSets().size(), 0u);
    EXPECT_EQ(sim::Colours(rex), (std::array<std::int32_t, 6>{0, 0, 0, 0, 0, 254}));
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
        sim::SetNameTag(rex, c.tag);
        const sim::AllocStats before = sim::Allocations();
        FString text;
        sim::CallByKey<void, const FName*, FString*>("FName.ToString(FString&)",
                                                   &sim::FieldByKey<FName>(sim::ActorObject(rex),
                                                                   "APrimalDinoCharacter.DinoNameTag"),
                                                   &text);
        EXPECT_EQ(Storage(text), c.text + u'\0');
        EXPECT_EQ(text.Data.ArrayMax, text.Data.ArrayNum);
        EXPECT_EQ(sim::Allocations().live_blocks - before.live_blocks, 1);
    }
}

}  // namespace
