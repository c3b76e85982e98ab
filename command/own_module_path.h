#pragma once

#include "host/strings.h"

// The full path of the plugin's own module, found afresh from an address
// inside it, whatever its length: a path that fits the usual 260-unit buffer
// is read there, a longer one into a larger buffer.
FString OwnModulePath();
