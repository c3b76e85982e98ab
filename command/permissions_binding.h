#pragma once

#include "host/strings.h"

namespace Permissions {

// Whether the player holds the permission, asked of the Permissions module.
// The module is bound at the first query that finds it and kept; while none
// is found nobody holds anything.
bool IsPlayerHasPermission(const FString& eos_id, const FString& permission);

}  // namespace Permissions

// Gives back the plugin's reference to the Permissions module, when one was
// taken; the next query would bind it afresh. Called once no command can run.
void ReleasePermissionsModule();
