// Small host tools: the server's directory and UTF-8 decoding.
#pragma once

#include <string>

#include "host/api.h"
#include "host/strings.h"

namespace AsaApi::Tools {

// The host's current directory, under which the "ArkApi" tree lies. Its
// encoding is the host's, UTF-8 or the system's 8-bit code page, and the bytes
// cannot tell which (many code-page names are well-formed UTF-8 as bytes): on
// Windows the plugin reads it as UTF-8 first and, when that names no file, in
// the ANSI code page; on Linux a path is its bytes.
HOST_API std::string GetCurrentDir();
// The same text in UTF-16.
HOST_API std::basic_string<WIDECHAR> Utf8Decode(const std::string& text);

}  // namespace AsaApi::Tools
