// Every game function and field the colour command reaches, by its lookup key
// exactly as the host knows it. Spelled once, here.
#pragma once

namespace keys {

inline constexpr const char kPlayerState[] = "AController.PlayerState";
inline constexpr const char kIsAdmin[] = "APrimalPlayerController.bIsAdmin";
inline constexpr const char kGetPlayerCharacter[] = "AShooterPlayerController.GetPlayerCharacter()";
// The two literals join into one key with no space after the comma; a gap there would make it a
// different key.
inline constexpr const char kGetAimedActor[] =
    "APrimalCharacter.GetAimedActor(ECollisionChannel,UActorComponent**,float,float,int*,FHitResult*,"
    "bool,bool,bool,bool*)";
// A static function: it is called without an object, unlike the member functions here.
inline constexpr const char kCreatureClass[] = "APrimalDinoCharacter.GetPrivateStaticClass()";
inline constexpr const char kClassPrivate[] = "UObjectBase.ClassPrivate";
inline constexpr const char kIsChildOf[] = "UStruct.IsChildOf(UStruct*)";
inline constexpr const char kIsDead[] = "APrimalCharacter.IsDead()";
inline constexpr const char kTargetingTeam[] = "UPrimalActor.TargetingTeam";
inline constexpr const char kNameConstructor[] = "FName.FName(char*,EFindName)";
// The key names one argument, yet game_members.h declares the call with an int after the FName, so
// a key alone does not give the full signature.
inline constexpr const char kFindFunctionChecked[] = "UObject.FindFunctionChecked(FName)";
inline constexpr const char kProcessEvent[] = "AActor.ProcessEvent(UFunction*,void*)";
inline constexpr const char kTamedName[] = "APrimalDinoCharacter.TamedName";
inline constexpr const char kNameTag[] = "APrimalDinoCharacter.DinoNameTag";
// The FString& in the key is passed as a pointer in the call.
inline constexpr const char kNameToString[] = "FName.ToString(FString&)";

}  // namespace keys
