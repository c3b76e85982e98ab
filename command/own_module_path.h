#pragma once

#include "host/strings.h"

// The full path of the plugin's own module, found afresh from an address
// inside it: at most 259 UTF-16 units, as a 260-unit buffer with its
// terminator holds them (a longer path is cut there).
FString OwnModulePath();
