#include "command/recolour_aimed_creature.h"

#include <utility>

#include "command/game_members.h"
#include "command/replies.h"

namespace {

// The parameter block of the creature's "ForceUpdateColorSets" event.
struct ColorSetParams {
    std::int32_t region;
    std::int32_t colour;
};

constexpr ECollisionChannel kAimChannel{6};
constexpr EFindName kFindOrAdd{1};

AActor* AimedActor(APrimalCharacter* character) {
    return game::kGetAimedActor(character, kAimChannel, nullptr, 0.0f, 0.0f, nullptr, nullptr, false, false, false,
                                nullptr);
}

bool IsCreature(AActor* actor) {
    UStruct* creature_class = game::kCreatureClass();
    auto* actor_class = game::kClassPrivate.Of(actor);
    return game::kIsChildOf(actor_class, creature_class);
}

void InvokeColourEvent(APrimalDinoCharacter* creature, std::int32_t region, std::int32_t colour) {
    FName event_name;
    game::kNameConstructor(&event_name, "ForceUpdateColorSets", kFindOrAdd);
    auto* function = game::kFindFunctionChecked(creature, event_name, 1);
    ColorSetParams params{region, colour};
    // A creature without the event keeps its colours; it is confirmed all the same.
    if (function != nullptr) game::kProcessEvent(creature, function, &params);
}

// Its tamed name, or the text of its name tag when the tamed name is empty.
FString CreatureName(APrimalDinoCharacter* creature) {
    FString name(game::kTamedName.Of(creature));
    if (name.IsEmpty()) {
        FString tag;
        game::kNameToString(&game::kNameTag.Of(creature), &tag);
        name = std::move(tag);
    }
    return name;
}

}  // namespace

void RecolourAimedCreature(AShooterPlayerController* controller, std::int32_t region, std::int32_t colour) {
    auto* character = game::kGetPlayerCharacter(controller);
    // Without a character there is nothing to aim with.
    AActor* actor = character != nullptr ? AimedActor(character) : nullptr;
    if (actor == nullptr || !IsCreature(actor)) {
        SendReply(controller, replies::kAim);
        return;
    }
    // The class test passed: the actor is a creature, as the game's own cast would say.
    auto* creature = static_cast<APrimalDinoCharacter*>(actor);
    // Both ends below are silent on purpose, not a forgotten reply: a dead
    // creature gets no answer, and neither does a player whose state has gone
    // since the admin gate (read again here: the player may have left while
    // the command ran).
    if (game::kIsDead(creature)) return;
    if (game::kPlayerState.Of(controller) == nullptr) return;
    // Two statements: the creature's team is read first, then the player's
    // (in one comparison the order of the two reads would be unspecified).
    const std::int32_t creature_team = game::kTargetingTeam.Of(creature);
    const std::int32_t player_team = game::kTargetingTeam.Of(controller);
    if (creature_team != player_team) {
        SendReply(controller, replies::kOwnership);
        return;
    }

    InvokeColourEvent(creature, region, colour);
    const FString name = CreatureName(creature);
    SendReply(controller, replies::kConfirmation, name);
}
