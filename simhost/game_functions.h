// The game functions behind the function keys, each with the signature its
// key gives: the object first, then the arguments in the key's order.
#pragma once

#include "host/game.h"
#include "host/strings.h"

namespace sim::detail {

APrimalCharacter* GetPlayerCharacter(AShooterPlayerController* self);
AActor* GetAimedActor(APrimalCharacter* self, ECollisionChannel channel, UActorComponent** hit_component,
                      float max_distance, float check_radius, int* hit_body_index, FHitResult* hit_result,
                      bool force_sweep, bool include_players, bool force_trace, bool* hit_something);
UClass* DinoStaticClass();
bool IsChildOf(UStruct* self, UStruct* parent);
bool IsDead(APrimalCharacter* self);
void ConstructName(FName* self, const char* text, EFindName mode);
UFunction* FindFunctionChecked(UObject* self, FName name, int include_super);
void ProcessEvent(AActor* self, UFunction* function, void* params);
void NameToString(const FName* self, FString* out);

}  // namespace sim::detail
