#pragma once

#include <string>

#include "host/strings.h"

// The text as 8-bit characters, one byte per UTF-16 unit, up to the first
// zero unit: units up to 127 keep their value, every unit above becomes '?'.
std::string NarrowText(const FString& text);
