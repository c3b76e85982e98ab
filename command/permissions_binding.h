#pragma once

#include "host/strings.h"

namespace Permissions {

// Whether the player holds the permission, asked of the Permissions module.
// The module is bound at the first query and kept; without it nobody holds
// anything.
bool IsPlayerHasPermission(const FString& eos_id, const FString& permission);

}  // namespace Permissions
