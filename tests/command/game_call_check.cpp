// Compiled, not run: with WRONG_CALL unset every call agrees with its typed
// key and the file compiles; with WRONG_CALL=n the nth wrong use alone is
// added, and the compiler must reject it.
#include "command/game_members.h"

void CallsAsDeclared(AShooterPlayerController* controller, AActor* actor) {
    APrimalCharacter* character = game::kGetPlayerCharacter(controller);
    AActor* aimed = game::kGetAimedActor(character, ECollisionChannel{6}, nullptr, 0.0f, 0.0f, nullptr, nullptr, false,
                                         false, false, nullptr);
    UStruct* actor_class = game::kClassPrivate.Of(aimed);
    UStruct* creature_class = game::kCreatureClass();
    bool creature = game::kIsChildOf(actor_class, creature_class);
    std::int32_t team = game::kTargetingTeam.Of(actor);
    FString& tamed_name = game::kTamedName.Of(actor);
    (void)creature, (void)team, (void)tamed_name;
    // The game's classes convert upwards by themselves: a creature is a
    // character, an actor and an object.
    auto* dino = static_cast<APrimalDinoCharacter*>(aimed);
    bool dead = game::kIsDead(dino);
    game::kFindFunctionChecked(dino, FName{}, 1);
    (void)dead;

#if WRONG_CALL == 1
    game::kIsChildOf(actor_class);  // an argument too few
#elif WRONG_CALL == 2
    game::kIsDead(character, 1);  // an argument too many
#elif WRONG_CALL == 3
    game::kIsChildOf(actor, creature_class);  // an actor where the key takes a class
#elif WRONG_CALL == 4
    UStruct* wrong_result = game::kIsDead(character);  // a bool used as a pointer
    (void)wrong_result;
#elif WRONG_CALL == 5
    FString& wrong_field = game::kNameTag.Of(actor);  // an FName read as an FString
    (void)wrong_field;
#elif WRONG_CALL == 6
    game::kPlayerState(controller);  // a field called as a function
#elif WRONG_CALL == 7
    // the event's text where the key takes the FName made from it
    game::kFindFunctionChecked(actor, "ForceUpdateColorSets", 1);
#elif WRONG_CALL == 8
    game::kIsDead(actor);  // an actor where the key takes a character: no conversion downwards
#endif
}
