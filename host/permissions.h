// The Permissions plugin: its own module, bound at its first use so that a
// server without it still runs plugins that do not ask it anything.
#pragma once

#include "host/strings.h"

namespace Permissions {

// The module's file name and the C name under which it exports the query.
#if defined(_WIN32)
inline constexpr const wchar_t kModuleName[] = L"Permissions.dll";
#else
inline constexpr const char kModuleName[] = "libPermissions.so";
#endif
inline constexpr const char kQueryExport[] = "Permissions_IsPlayerHasPermission";

using QueryFunction = bool (*)(const FString& eos_id, const FString& permission);

// Whether the player holds the permission.
bool IsPlayerHasPermission(const FString& eos_id, const FString& permission);

}  // namespace Permissions
