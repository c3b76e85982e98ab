// What the Permissions plugin provides: its own module, which exports the
// query. The host loads it from its own plugin folder, for itself; a plugin
// that asks it binds the module itself, at run time, by the module's file
// name (a module already in the process is found by that name, whatever its
// folder) and the query's exported name. A live seam gives the live module's
// names here and declares nothing else: the plugin defines
// Permissions::IsPlayerHasPermission itself.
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
