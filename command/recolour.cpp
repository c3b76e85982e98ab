#include <cstdint>
#include <utility>

#include "command/colour_command.h"
#include "command/game_keys.h"
#include "command/replies.h"
#include "host/lookup.h"

namespace {

// The parameter block of the creature's "ForceUpdateColorSets" event.
struct ColorSetParams {
    std::int32_t region;
    std::int32_t colour;
};

constexpr ECollisionChannel kAimChannel{6};
constexpr EFindName kFindOrAdd{1};

AActor* AimedActor(APrimalCharacter* character) {
    return CallFunction<AActor*, APrimalCharacter*, ECollisionChannel, UActorComponent**, float, float, int*,
                        FHitResult*, bool, bool, bool, bool*>(keys::kGetAimedActor, character, kAimChannel,
                                                              nullptr, 0.0f, 0.0f, nullptr, nullptr, false,
                                                              false, false, nullptr);
}

bool IsCreature(AActor* actor) {
    // The game function returns a UClass*, so it is called as one; a UClass
    // is a UStruct, which is what IsChildOf takes.
    auto* creature_class = reinterpret_cast<UStruct*>(CallFunction<UClass*>(keys::kCreatureClass));
    auto* actor_class = FieldOf<UStruct*>(actor, keys::kClassPrivate);
    return CallFunction<bool, UStruct*, UStruct*>(keys::kIsChildOf, actor_class, creature_class);
}

void InvokeColourEvent(AActor* actor, std::int32_t region, std::int32_t colour) {
    FName event_name;
    CallFunction<void, FName*, const char*, EFindName>(keys::kNameConstructor, &event_name,
                                                       "ForceUpdateColorSets", kFindOrAdd);
    auto* function = CallFunction<UFunction*, UObject*, FName, int>(
        keys::kFindFunctionChecked, reinterpret_cast<UObject*>(actor), event_name, 1);
    ColorSetParams params{region, colour};
    // A creature without the event keeps its colours; it is confirmed all the same.
    if (function != nullptr) {
        CallFunction<void, AActor*, UFunction*, void*>(keys::kProcessEvent, actor, function, &params);
    }
}

// Its tamed name, or the text of its name tag when the tamed name is empty.
FString CreatureName(AActor* actor) {
    FString name(FieldOf<FString>(actor, keys::kTamedName));
    if (name.IsEmpty()) {
        FString tag;
        CallFunction<void, const FName*, FString*>(keys::kNameToString, &FieldOf<FName>(actor, keys::kNameTag),
                                                  &tag);
        name = std::move(tag);
    }
    return name;
}

}  // namespace

void RecolourAimedCreature(AShooterPlayerController* controller, std::int32_t region, std::int32_t colour) {
    auto* character = CallFunction<APrimalCharacter*, AShooterPlayerController*>(keys::kGetPlayerCharacter,
                                                                                 controller);
    // Without a character there is nothing to aim with.
    AActor* actor = character != nullptr ? AimedActor(character) : nullptr;
    if (actor == nullptr || !IsCreature(actor)) {
        SendReply(controller, kRefusalRed, replies::kAim);
        return;
    }
    if (CallFunction<bool, APrimalCharacter*>(keys::kIsDead, reinterpret_cast<APrimalCharacter*>(actor))) return;
    if (FieldOf<APlayerState*>(controller, keys::kPlayerState) == nullptr) return;
    if (FieldOf<std::int32_t>(actor, keys::kTargetingTeam) != FieldOf<std::int32_t>(controller, keys::kTargetingTeam)) {
        SendReply(controller, kRefusalRed, replies::kOwnership);
        return;
    }

    InvokeColourEvent(actor, region, colour);
    const FString name = CreatureName(actor);
    SendReply(controller, kConfirmationGreen, replies::kConfirmation, name);
}
