// How the Permissions stand-in asks the host: on loading the module, the host
// hands it the function that answers from the world's grants.
#pragma once

#include "host/permissions.h"

namespace sim::detail {

inline constexpr const char kConnectExport[] = "SimPermissions_Connect";
using PermissionsConnect = void (*)(Permissions::QueryFunction answer);

// Answers from the world's grants and records the query.
bool AnswerPermissionQuery(const FString& eos_id, const FString& permission);

}  // namespace sim::detail
