#pragma once

#include "host/strings.h"

// The full path of the plugin's own module, whatever its length, found afresh
// at each call from an address inside it, as the host's messaging service
// names a module (host/api_utils.h).
FString OwnModulePath();
