// Small host tools: the server's directory and UTF-8 decoding.
#pragma once

#include <string>

#include "host/api.h"
#include "host/strings.h"

namespace AsaApi::Tools {

// The host's current directory, under which the "ArkApi" tree lies. Its
// encoding is the host's: the plugin takes it as UTF-8 when it is well-formed
// UTF-8, and otherwise as the system's 8-bit code page (the ANSI code page on
// Windows; raw bytes of the file system's name on Linux).
HOST_API std::string GetCurrentDir();
// The same text in UTF-16.
HOST_API std::basic_string<WIDECHAR> Utf8Decode(const std::string& text);

}  // namespace AsaApi::Tools
