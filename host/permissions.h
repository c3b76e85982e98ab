// What the Permissions plugin provides: its own module, which exports the
// query under a C name. The host does not load it for other plugins; a plugin
// that asks it binds the module itself.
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

// The exported query: whether the player (by EOS id) holds the permission.
using QueryFunction = bool (*)(const FString& eos_id, const FString& permission);

}  // namespace Permissions
