// What the server tells about a run: events built as JSON objects (one
// shape for both outputs) and the two printers, JSON lines and text.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "simhost/sim.h"

namespace server {

using Event = nlohmann::ordered_json;

// {"event":"module","state":"loaded"|"load_failed"|"unloaded"}, with
// "error": N on a Windows load failure.
Event ModuleEvent(const char* state, std::optional<unsigned long> error = std::nullopt);
// registered, unregistered, chat, reply, colour_set, permission_query, log.
Event HostEvent(const sim::Event& event);
Event ChatEvent(const std::string& player, const std::string& text);
Event WorldEvent(const nlohmann::ordered_json& world);
Event MemoryEvent(const sim::AllocStats& stats);
Event ErrorEvent(const std::string& text);
// A fault the stand-in host caught (a double or foreign free, ...).
Event FaultEvent(const std::string& text);
// The verdict of --check-config: registered under `command`, or the error text.
Event CheckConfigEvent(bool registered, const std::string& command_or_error);

class Printer {
public:
    virtual ~Printer() = default;
    virtual void Print(const Event& event) = 0;
    // An input line read from a script or a pipe; only the text output shows it.
    virtual void Echo(const std::string& line) = 0;
    // Text for people (the help); kept out of the JSON stream.
    virtual void Note(const std::string& text) = 0;
};

// One JSON object a line; notes go to `notes`.
std::unique_ptr<Printer> MakeJsonPrinter(std::ostream& out, std::ostream& notes);
// Readable lines; with `colour`, replies in their own colour.
std::unique_ptr<Printer> MakeTextPrinter(std::ostream& out, bool colour);

}  // namespace server
