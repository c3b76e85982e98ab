// One run of the server: the plugin module in the stand-in host, and the
// input lines that drive it. Every event goes to the printer as it happens.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "server/events.h"

namespace server {

extern const char* const kHelpText;

class Session {
public:
    // Why the module did not load: the system's reason, and on Windows the
    // error code.
    struct LoadFailure {
        std::string reason;
        std::optional<unsigned long> code;
    };

    // Listens to the stand-in host's events from now on. With
    // `tell_load_failures`, a module that does not load is told on stderr
    // as well as by its event.
    Session(Printer& printer, std::string plugin_path, bool tell_load_failures = true);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs before each .load; an exception it throws refuses the load, its
    // text told as an error event (the operator's config file, read again).
    void BeforeEachLoad(std::function<void()> prepare) { before_load_ = std::move(prepare); }

    // Loads the plugin module, as the host does; false when it failed.
    bool Load();
    // Why the last Load() failed; empty after a load that went through.
    const std::optional<LoadFailure>& LastLoadFailure() const { return load_failure_; }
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
    std::string plugin_path_;
    bool tell_load_failures_;
    std::optional<LoadFailure> load_failure_;
    std::function<void()> before_load_;
    void* module_ = nullptr;
    bool chat_seen_ = false;
    bool faulted_ = false;  // a fault came while listening
};

}  // namespace server
