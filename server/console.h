// Standard input and output as a person at a terminal meets them, and the
// ways that person stops a run. (Behind this header and platform.h lives
// every platform-specific line of the server.)
#pragma once

#include <string>

namespace server {

// From now on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE (on Windows: Ctrl-C,
// Ctrl-Break, the console window closing, logoff, shutdown) ask the run to
// stop instead of killing the process: a wait for input ends at once, and the
// run ends as .quit ends it. A second signal, once the first is being handled,
// takes its usual course, except SIGPIPE: a later write to the gone reader
// only fails.
void StopOnSignals();
// True once a stop was asked for.
bool StopRequested();
// The run has ended and cleaned up: a closing Windows console, which ends the
// process as soon as its handler returns, waits for this.
void RunEnded();

// The next line of standard input without its line ending; false at the end
// of input or on a stop request. `prompt`, unless null, is shown first. At a
// terminal the line can be edited and earlier lines recalled (libedit: the
// arrow keys, Ctrl-R, ...); a Windows console is read as wide text, so every
// letter typed arrives as UTF-8; pipes and files are read as bytes.
bool ReadStandardInputLine(std::string& line, const char* prompt);

// While one lives, std::cout and std::cerr write to a Windows console as wide
// text (the server's UTF-8 converted), whatever the console's code page;
// elsewhere, and for pipes and files, it changes nothing.
class UnicodeConsole {
public:
    UnicodeConsole();
    ~UnicodeConsole();
    UnicodeConsole(const UnicodeConsole&) = delete;
    UnicodeConsole& operator=(const UnicodeConsole&) = delete;
};

}  // namespace server
