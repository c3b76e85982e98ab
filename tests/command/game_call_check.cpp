// Compiled, not run: with no case defined every call agrees with its typed
// key and the file compiles; with one case's name defined that wrong use
// alone is added, and the compiler must reject it with an error that one of
// the "// error:" lines under the case names (a regular expression over the
// compiler's messages and notes: one line for GCC's wording, one for
// Clang's, where they differ).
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

#if defined(AN_ARGUMENT_TOO_FEW)
    // error: expects 2 arguments, 1 provided
    // error: requires 2 arguments, but 1 was provided
    game::kIsChildOf(actor_class);
#elif defined(AN_ARGUMENT_TOO_MANY)
    // error: expects 1 argument, 2 provided
    // error: requires single argument .args., but 2 arguments were provided
    game::kIsDead(character, 1);
#elif defined(AN_ACTOR_WHERE_A_CLASS_GOES)
    // error: no known conversion .*from .AActor ?.. to .UStruct ?..
    game::kIsChildOf(actor, creature_class);
#elif defined(A_BOOL_USED_AS_A_POINTER)
    // error: cannot convert .bool. to .UStruct..
    // error: cannot initialize a variable of type .UStruct .. with an rvalue of type .bool.
    UStruct* wrong_result = game::kIsDead(character);
    (void)wrong_result;
#elif defined(AN_FNAME_READ_AS_AN_FSTRING)
    // error: reference of type .FString&. from expression of type .FName.
    // error: reference to type .FString. cannot bind to a value of unrelated type .FName.
    FString& wrong_field = game::kNameTag.Of(actor);
    (void)wrong_field;
#elif defined(A_FIELD_CALLED_AS_A_FUNCTION)
    // error: no match for call to ..const GameField<APlayerState.>.
    // error: type .const GameField<APlayerState .>. does not provide a call operator
    game::kPlayerState(controller);
#elif defined(THE_EVENT_TEXT_WHERE_ITS_FNAME_GOES)
    // error: conversion for argument 2 from .const char ?.21.. to .FName.
    // error: from .const char ?.21.. to .FName. for 2nd argument
    game::kFindFunctionChecked(actor, "ForceUpdateColorSets", 1);
#elif defined(AN_ACTOR_WHERE_A_CHARACTER_GOES)
    // error: invalid conversion from .AActor.. to .APrimalCharacter..
    // error: cannot convert from base class pointer .AActor .. to derived class pointer .APrimalCharacter ..
    game::kIsDead(actor);  // no conversion downwards
#endif
}
