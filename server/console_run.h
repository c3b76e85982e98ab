// The console run: the server's input lines (typed, or a script's) driving
// the harness's session (the plugin module in the stand-in host). Every event
// goes to the printer as it happens.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "harness/session.h"
#include "server/events.h"

namespace server {

extern const char* const kHelpText;

class ConsoleRun {
public:
    using LoadFailure = harness::LoadFailure;

    // Listens to the stand-in host's events from now on. With
    // `tell_load_failures`, a module that does not load is told on stderr
    // as well as by its event.
    ConsoleRun(Printer& printer, harness::Session& session, bool tell_load_failures = true);
    ~ConsoleRun();
    ConsoleRun(const ConsoleRun&) = delete;
    ConsoleRun& operator=(const ConsoleRun&) = delete;

    // Runs before each .load; an exception it throws refuses the load, its
    // text told as an error event (the operator's config file, read again).
    void BeforeEachLoad(std::function<void()> prepare) { before_load_ = std::move(prepare); }

    // Loads the plugin module, as the host does; false when it failed. A
    // failure told on stderr names, after the loader's reason, the last error
    // the module logged during the load: the loader knows only that the start
    // failed, the module's own record says why.
    bool Load();
    // Why the last Load() failed; empty after a load that went through.
    const std::optional<LoadFailure>& LastLoadFailure() const { return session_.LastLoadFailure(); }
    void Unload();

    // Runs one input line: a directive (.aim, .set, ...), a comment, a blank
    // line or a chat line. A bad line prints an error event. False after .quit.
    bool Run(const std::string& line);

    // Ends the run as a server shuts down: unloads the module, stops
    // listening and prints the memory event. True when no fault happened
    // (each was printed as it came) and no host-allocator block is left live.
    bool Finish();

private:
    void Directive(const std::string& line);
    void Chat(const std::string& line);
    void Error(const std::string& text) { printer_.Print(ErrorEvent(text)); }

    Printer& printer_;
    harness::Session& session_;
    bool tell_load_failures_;
    std::function<void()> before_load_;
    bool faulted_ = false;    // a fault came while listening
    bool loading_ = false;    // inside Load()
    std::string load_error_;  // the last error a module logged during that load
};

}  // namespace server
