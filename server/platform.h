// The few things the server asks of the operating system; every
// platform-specific line of the server lives behind this header.
#pragma once

#include <cstdio>
#include <filesystem>

namespace server {

// True when the stream is a terminal, not a file or a pipe.
bool IsTerminal(std::FILE* stream);

// Lets escape sequences colour the text on the terminal (a no-op off Windows).
void EnableTerminalColour();

// The directory of the running executable itself.
std::filesystem::path ExecutableDir();

// The plugin module's file name on this platform: Scalewash.dll or Scalewash.so.
const char* PluginFileName();

}  // namespace server
