// Small host tools: the server's directory and UTF-8 decoding.
#pragma once

#include <string>

#include "host/api.h"
#include "host/strings.h"

namespace AsaApi::Tools {

// The host's current directory, under which the "ArkApi" tree lies, in the
// host's 8-bit text: UTF-8 or the system's code page, which it does not say.
HOST_API std::string GetCurrentDir();
// The same text in UTF-16.
HOST_API std::basic_string<WIDECHAR> Utf8Decode(const std::string& text);

}  // namespace AsaApi::Tools
