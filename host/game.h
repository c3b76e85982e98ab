// The game's classes, as the plugin sees them: opaque types reached only
// through the host's name lookup, plus the game's 8-byte interned name.
#pragma once

#include <cstdint>

struct UObject;
struct UStruct;
struct UClass;
struct UFunction;
struct UActorComponent;
struct FHitResult;
struct AActor;
struct AController;
struct APlayerState;
struct AShooterPlayerController;
struct APrimalCharacter;
struct APrimalDinoCharacter;

// The game's interned name, passed to game functions by value.
struct FName {
    std::int32_t ComparisonIndex = 0;
    std::int32_t Number = 0;
};
static_assert(sizeof(FName) == 8, "FName is an 8-byte value");

enum ECollisionChannel : std::int32_t {};
enum EFindName : std::int32_t {};
