// The few things the server asks of the operating system; every
// platform-specific line of the server lives behind this header.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace server {

// True when the stream is a terminal, not a file or a pipe.
bool IsTerminal(std::FILE* stream);

// Lets escape sequences colour the text on the terminal (a no-op off Windows).
void EnableTerminalColour();

// Standard input, when it is a pipe or a file, read as the bytes it holds:
// on Windows the C runtime's text mode would end it at a 0x1A byte and drop
// every CR (a no-op elsewhere, and for a Windows console, read as wide text).
void ReadStandardInputAsBytes();

// The program's arguments as UTF-8 text. On Windows they are read again as
// the wide text the system keeps (argv holds them in the ANSI code page,
// which loses every letter outside it); elsewhere argv is taken as it is.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace server
