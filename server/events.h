// What the server tells about a run: events built as JSON objects (one
// shape for both outputs) and the two printers, JSON lines and text.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simhost/sim.h"

namespace server {

using Event = nlohmann::ordered_json;

// {"event":"module","state":"loaded"|"load_failed"|"unloaded"}, with
// "error": N on a Windows load failure.
Event ModuleEvent(const char* state, std::optional<unsigned long> error = std::nullopt);
// What the server tells of an entry of the host's record: registered,
// unregistered, chat, reply, colour_set, permission_query, log, module
// (loaded, load_failed, unloaded) and fault. Nothing for the plugin's other
// operations, the stand-in modules' entries and the flushes of the host's
// sinks.
std::optional<Event> HostEvent(const sim::Entry& entry);
Event ChatEvent(const std::string& player, const std::string& text);
Event WorldEvent(const nlohmann::ordered_json& world);
Event MemoryEvent(const sim::AllocStats& stats);
Event ErrorEvent(const std::string& text);
// A fault the stand-in host caught (a double or foreign free, ...).
Event FaultEvent(const std::string& text);
// The verdicts of --check-config. Registered under `command`, with a
// "warning" when there are `warnings` (each a sentence, joined by "; "); the
// error the plugin logged, as it logged it, with the "setting" it lies in
// (a dotted path, absent for the file's top level) and a "detail" of what
// the file holds there, when the checker found them; or the module could not
// be used, with the system's reason and, on Windows, its error code.
Event CheckConfigRegistered(const std::string& command, const std::vector<std::string>& warnings);
Event CheckConfigError(const std::string& error, const std::optional<std::string>& setting = std::nullopt,
                       const std::string& detail = {});
Event CheckConfigUnusable(const std::string& reason, std::optional<unsigned long> code);

class Printer {
public:
    virtual ~Printer() = default;
    virtual void Print(const Event& event) = 0;
    // An input line read from a script or a pipe; only the text output shows it.
    virtual void Echo(const std::string& line) = 0;
    // Text for people (the help); kept out of the JSON stream.
    virtual void Note(const std::string& text) = 0;
};

// Whether `out` (standard output) could be written: after a write that
// failed, records why, once (the system's reason as errno gave it then). The
// printers call it after each line; main once more after its last.
void CheckOutput(std::ostream& out);
// Why standard output could not be written: "" when every write went
// through, and "" too when its reader went away (a closed pipe, EPIPE: what
// is left to print is lost, and the run ends as at a signal); else the
// system's reason ("No space left on device").
std::string OutputFailure();

// One JSON object a line; notes go to `notes`.
std::unique_ptr<Printer> MakeJsonPrinter(std::ostream& out, std::ostream& notes);
// Readable lines; with `colour`, replies in their own colour.
std::unique_ptr<Printer> MakeTextPrinter(std::ostream& out, bool colour);

}  // namespace server
