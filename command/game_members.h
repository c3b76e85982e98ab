// Every game function and field the colour command reaches, each with its
// lookup key exactly as the host knows it and its type. Spelled once, here.
#pragma once

#include <cstdint>

#include "command/game_access.h"
#include "host/game.h"
#include "host/strings.h"

namespace game {

inline constexpr GameField<APlayerState*> kPlayerState{"AController.PlayerState"};
inline constexpr GameBitField kIsAdmin{"APrimalPlayerController.bIsAdmin"};
inline constexpr GameFunction<APrimalCharacter*(AShooterPlayerController*)> kGetPlayerCharacter{
    "AShooterPlayerController.GetPlayerCharacter()"};
inline constexpr GameFunction<AActor*(APrimalCharacter*, ECollisionChannel, UActorComponent**, float, float, int*,
                                      FHitResult*, bool, bool, bool, bool*)>
    kGetAimedActor{
        "APrimalCharacter.GetAimedActor(ECollisionChannel,UActorComponent**,float,float,int*,FHitResult*,"
        "bool,bool,bool,bool*)"};
// The game gives a UClass*, a UStruct as IsChildOf takes it.
inline constexpr GameFunction<UClass*()> kCreatureClass{"APrimalDinoCharacter.GetPrivateStaticClass()"};
inline constexpr GameField<UStruct*> kClassPrivate{"UObjectBase.ClassPrivate"};
inline constexpr GameFunction<bool(UStruct*, UStruct*)> kIsChildOf{"UStruct.IsChildOf(UStruct*)"};
inline constexpr GameFunction<bool(APrimalCharacter*)> kIsDead{"APrimalCharacter.IsDead()"};
inline constexpr GameField<std::int32_t> kTargetingTeam{"UPrimalActor.TargetingTeam"};
inline constexpr GameFunction<void(FName*, const char*, EFindName)> kNameConstructor{"FName.FName(char*,EFindName)"};
inline constexpr GameFunction<UFunction*(UObject*, FName, int)> kFindFunctionChecked{
    "UObject.FindFunctionChecked(FName)"};
inline constexpr GameFunction<void(AActor*, UFunction*, void*)> kProcessEvent{"AActor.ProcessEvent(UFunction*,void*)"};
inline constexpr GameField<FString> kTamedName{"APrimalDinoCharacter.TamedName"};
inline constexpr GameField<FName> kNameTag{"APrimalDinoCharacter.DinoNameTag"};
inline constexpr GameFunction<void(const FName*, FString*)> kNameToString{"FName.ToString(FString&)"};

}  // namespace game
