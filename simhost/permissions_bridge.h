// How the Permissions stand-in gets its answers: from the host in the
// process, through the host's export "SimPermissions_Answer", whoever loaded
// the module.
#pragma once

#include "host/permissions.h"

namespace sim::detail {

// Answers from the world's grants and records the query.
bool AnswerPermissionQuery(const FString& eos_id, const FString& permission);

}  // namespace sim::detail
