// The game's classes, as the plugin sees them: opaque types reached only
// through the host's name lookup, plus the game's 8-byte interned name. The
// classes keep the game's inheritance, so a creature converts to the actor
// and the object a game function takes, as it does in the game; none can be
// made, copied or looked into here.
#pragma once

#include <cstdint>

struct UObjectBase {
    UObjectBase() = delete;
    UObjectBase(const UObjectBase&) = delete;
    UObjectBase& operator=(const UObjectBase&) = delete;
};
struct UObject : UObjectBase {};
struct UStruct : UObject {};
struct UClass : UStruct {};
struct UFunction : UStruct {};
struct UActorComponent : UObject {};
struct UPrimalActor : UObject {};
struct AActor : UPrimalActor {};
struct APlayerState : AActor {};
struct AController : AActor {};
struct APrimalPlayerController : AController {};
struct AShooterPlayerController : APrimalPlayerController {};
struct APrimalCharacter : AActor {};
struct APrimalDinoCharacter : APrimalCharacter {};
struct FHitResult;

// The game's interned name, passed to game functions by value.
struct FName {
    std::int32_t ComparisonIndex = 0;
    std::int32_t Number = 0;
};
static_assert(sizeof(FName) == 8, "FName is an 8-byte value");

enum ECollisionChannel : std::int32_t {};
enum EFindName : std::int32_t {};
