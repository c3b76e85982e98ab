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
    auto* creature_class = reinterpret_cast<UStruct*>(game::kCreatureClass());
    auto* actor_class = game::kClassPrivate.Of(actor);
    return game::kIsChildOf(actor_class, creature_class);
}

void InvokeColourEvent(AActor* actor, std::int32_t region, std::int32_t colour) {
    FName event_name;
    game::kNameConstructor(&event_name, "ForceUpdateColorSets", kFindOrAdd);
    auto* function = game::kFindFunctionChecked(reinterpret_cast<UObject*>(actor), event_name, 1);
    ColorSetParams params{region, colour};
    // A creature without the event keeps its colours; it is confirmed all the same.
    if (function != nullptr) game::kProcessEvent(actor, function, &params);
}

// Its tamed name, or the text of its name tag when the tamed name is empty.
FString CreatureName(AActor* actor) {
    FString name(game::kTamedName.Of(actor));
    if (name.IsEmpty()) {
        FString tag;
        game::kNameToString(&game::kNameTag.Of(actor), &tag);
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
        SendReply(controller, kRefusalRed, replies::kAim);
        return;
    }
    // Both ends below are silent on purpose, not a forgotten reply: a dead
    // creature gets no answer, and neither does a player whose state has gone
    // since the admin gate (read again here: the player may have left while
    // the command ran).
    if (game::kIsDead(reinterpret_cast<APrimalCharacter*>(actor))) return;
    if (game::kPlayerState.Of(controller) == nullptr) return;
    // Two statements: the creature's team is read first, then the player's
    // (in one comparison the order of the two reads would be unspecified).
    const std::int32_t creature_team = game::kTargetingTeam.Of(actor);
    const std::int32_t player_team = game::kTargetingTeam.Of(controller);
    if (creature_team != player_team) {
        SendReply(controller, kRefusalRed, replies::kOwnership);
        return;
    }

    InvokeColourEvent(actor, region, colour);
    const FString name = CreatureName(actor);
    SendReply(controller, kConfirmationGreen, replies::kConfirmation, name);
}
