/*
 * Builds the server's events as JSON objects and prints them as JSON lines or as readable text.
 * HostEvent turns a host entry into at most one event through EventOf, and the other builders
 * serve chat, the world, memory, errors and the config check. The "event" key names the kind, and
 * TextPrinter::Format picks its wording by it, so a key changed in a builder must change there
 * too. Both printers call CheckOutput after printing an event, which keeps the first failure in
 * output_errno for OutputFailure to report.
 */
#include "server/events.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

#include "server/console_text.h"

namespace server {

namespace {

// The indent of -1 keeps an event on one line, and with ASCII escaping off, letters stay UTF-8,
// the form TerminalJson expects.
std::string Dump(const Event& event) {
    // Names and texts are the world's and the players'; never let a stray
    // byte that is not UTF-8 stop the stream.
    return event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

class JsonPrinter final : public Printer {
public:
    // Both streams are kept by reference and must outlive the printer.
    JsonPrinter(std::ostream& out, std::ostream& notes) : out_(out), notes_(notes) {}
    void Print(const Event& event) override {
        // std::endl flushes every event, so a reader on a pipe sees it at once and a failed write
        // shows in the stream's state before the check that follows.
        out_ << TerminalJson(Dump(event)) << std::endl;
        CheckOutput(out_);
    }
    void Echo(const std::string&) override {}
    // Notes are not JSON, so they go to their own stream and out_ carries nothing but events.
    void Note(const std::string& text) override { notes_ << text << std::flush; }

private:
    std::ostream& out_;
    std::ostream& notes_;
};

// The errno of the first write to standard output that failed; 0: none did.
int output_errno = 0;

// Closes each dim or coloured span; without it the style would run on into the following lines.
constexpr const char* kReset = "\x1b[0m";
constexpr const char* kDim = "\x1b[2m";

// Clamping comes before rounding, so the result fits a terminal's 0 to 255: 300 gives 255, -3
// gives 0 and 127.5 gives 128.
int Channel(const Event& value) {
    const double channel = value.get<double>();
    return static_cast<int>(std::lround(std::clamp(channel, 0.0, 255.0)));
}

// The two reply colours by name, any other by its numbers.
std::string ColourName(const Event& rgba) {
    // The array must hold at least four numbers, as c[0] to c[3] are read unchecked. Names need an
    // exact match, alpha included: 255, 0, 0, 1 is "red", but 254, 0, 0, 1 is written "rgba(254,
    // 0, 0, 1)".
    const std::vector<double> c = rgba.get<std::vector<double>>();
    if (c == std::vector<double>{255, 0, 0, 1}) return "red";
    if (c == std::vector<double>{0, 255, 0, 1}) return "green";
    std::ostringstream name;
    name << "rgba(" << c[0] << ", " << c[1] << ", " << c[2] << ", " << c[3] << ")";
    return name.str();
}

// A name or a text in the text output: a player's or a world's, so its
// control characters are shown escaped (JSON escapes them itself).
std::string Text(const Event& value) { return Printable(value.is_string() ? value.get<std::string>() : Dump(value)); }

class TextPrinter final : public Printer {
public:
    TextPrinter(std::ostream& out, bool colour) : out_(out), colour_(colour) {}

    void Print(const Event& event) override {
        out_ << Format(event) << std::endl;
        CheckOutput(out_);
    }
    void Echo(const std::string& line) override {
        out_ << Dim("> " + Printable(line)) << std::endl;
        CheckOutput(out_);
    }
    // Written as it is: Printable would turn the line ends of a text such as kHelpText into
    // visible \n.
    void Note(const std::string& text) override { out_ << text << std::flush; }

private:
    std::string Dim(const std::string& text) const { return colour_ ? kDim + text + kReset : text; }

    // The text must be escaped already, since the codes added here have to reach the terminal raw.
    // Red gives bold with the 24-bit colour 255;0;0; the fourth value, alpha, has no part in it.
    std::string Coloured(const std::string& text, const Event& rgba) const {
        if (!colour_) return text;
        return "\x1b[1;38;2;" + std::to_string(Channel(rgba[0])) + ";" + std::to_string(Channel(rgba[1])) + ";" +
               std::to_string(Channel(rgba[2])) + "m" + text + kReset;
    }

    // The event is const, and reading a missing key of a const JSON object is undefined, so the
    // keys read directly must be present in every event of that kind. Optional ones are tested
    // with contains first.
    std::string Format(const Event& event) const {
        const std::string kind = event["event"].get<std::string>();
        if (kind == "module") {
            std::string line = "module " + Text(event["state"]);
            if (event.contains("error")) line += " (" + WindowsErrorText(event["error"].get<unsigned long>()) + ")";
            return Dim(line);
        }
        if (kind == "registered") return Dim("command registered: \"" + Text(event["command"]) + "\"");
        if (kind == "unregistered") return Dim("command unregistered: \"" + Text(event["command"]) + "\"");
        if (kind == "chat") return Text(event["player"]) + " says: " + Text(event["text"]);
        if (kind == "reply") {
            return "  to " + Text(event["player"]) + " (" + ColourName(event["colour"]) +
                   "): " + Coloured(Text(event["text"]), event["colour"]);
        }
        if (kind == "colour_set") {
            return "  " + Text(event["actor"]) + ": region " + Text(event["region"]) + " set to colour " +
                   Text(event["colour"]);
        }
        if (kind == "permission_query") {
            return "  Permissions asked: does " + Text(event["player"]) + " hold \"" + Text(event["permission"]) +
                   "\"? " + (event["granted"].get<bool>() ? "yes" : "no");
        }
        if (kind == "log") {
            return "  log [" + Text(event["logger"]) + "][" + Text(event["level"]) + "] " + Text(event["text"]);
        }
        if (kind == "world") return FormatWorld(event);
        if (kind == "memory") {
            // Text also takes numbers: a value that is not a string is dumped as JSON, so a count
            // appears as its digits.
            return Dim("memory after unload: " + Text(event["live_blocks"]) + " host-allocator blocks, " +
                       Text(event["live_bytes"]) + " bytes still live");
        }
        if (kind == "error") return "error: " + Text(event["text"]);
        if (kind == "fault") return "HOST FAULT: " + Text(event["text"]);
        if (kind == "check_config") {
            // Tested before "registered", so a command registered with warnings prints the warning
            // line in place of the ok line.
            if (event.contains("warning")) return "warning: " + Text(event["warning"]);
            if (event["registered"].get<bool>()) {
                return "ok: the command is registered as \"" + Text(event["command"]) + "\"";
            }
            // This key tells a module that could not be used from a config that was refused, which
            // carries "error" instead.
            if (event.contains("module_error")) {
                return "module error: " + Text(event["module_error"]) +
                       (event.contains("code") ? " (" + WindowsErrorText(event["code"].get<unsigned long>()) + ")"
                                               : "");
            }
            // The library's text as the plugin logged it, then where it lies.
            std::string place = event.contains("setting") ? "at " + Text(event["setting"]) : "";
            // With setting S and detail D the line ends in " (at S: D)", with the detail alone in
            // " (D)", and with neither the brackets are left out.
            if (event.contains("detail")) place += (place.empty() ? "" : ": ") + Text(event["detail"]);
            return "config error: " + Text(event["error"]) + (place.empty() ? "" : " (" + place + ")");
        }
        // A kind without wording above still appears, as its JSON.
        return Printable(Dump(event));
    }

    // Each player and actor line starts with its line break instead of ending in one, because
    // Print adds the last. Most flags are mentioned only when they are out of the ordinary, such
    // as a missing character or a dead actor.
    static std::string FormatWorld(const Event& event) {
        std::ostringstream text;
        text << "world (Permissions module " << (event["permissions_module"].get<bool>() ? "present" : "absent")
             << "):";
        for (const auto& p : event["players"]) {
            text << "\n  player " << Text(p["name"]) << ": team " << p["team"] << ", aims at "
                 << (p["aim"].is_null() ? "nothing" : Text(p["aim"])) << (p["admin"].get<bool>() ? ", admin" : "")
                 << ", permissions " << Text(p["permissions"])
                 << (p["player_state"].get<bool>() ? "" : ", NO player state")
                 << (p["character"].get<bool>() ? "" : ", NO character") << ", eos id " << Text(p["eos_id"]);
        }
        for (const auto& a : event["actors"]) {
            text << "\n  " << Text(a["kind"]) << " " << Text(a["id"]) << ": team " << a["team"] << ", tamed name "
                 << Printable(Dump(a["tamed_name"])) << ", name tag " << Printable(Dump(a["name_tag"]))
                 << (a["dead"].get<bool>() ? ", DEAD" : "")
                 << (a["colour_event"].get<bool>() ? "" : ", no colour event") << ", colours " << Text(a["colours"]);
        }
        return text.str();
    }

    std::ostream& out_;
    bool colour_;
};

}  // namespace

// Without a code the "error" key is left out altogether, and Format then prints the state alone.
Event ModuleEvent(const char* state, std::optional<unsigned long> error) {
    Event event = {{"event", "module"}, {"state", state}};
    if (error) event["error"] = *error;
    return event;
}

namespace {

// The event of each op the world sees, as the server shows it (none where
// there is nothing to show). An op with no overload here does not compile.
struct EventOf {
    // What the plugin asked for alone, which tracing records: never shown.
    template <typename Call>
    requires(Call::kSource == sim::Source::TracedCall) std::optional<Event>
    operator()(const Call&) const { return std::nullopt; }
    std::optional<Event> operator()(const sim::ops::Register& d) const {
        return Event{{"event", "registered"}, {"command", d.command}};
    }
    std::optional<Event> operator()(const sim::ops::Unregister& d) const {
        if (d.removed == 0) return std::nullopt;  // nothing of that text was registered
        return Event{{"event", "unregistered"}, {"command", d.command}};
    }
    std::optional<Event> operator()(const sim::ops::Chat& d) const { return ChatEvent(d.player, d.line); }
    std::optional<Event> operator()(const sim::ops::Reply& d) const {
        return Event{{"event", "reply"}, {"player", d.player}, {"text", d.text}, {"colour", d.colour}};
    }
    std::optional<Event> operator()(const sim::ops::ProcessEvent& d) const {
        if (!d.set) return std::nullopt;  // refused: a fault
        return Event{
            {"event", "colour_set"}, {"actor", d.set->actor}, {"region", d.set->region}, {"colour", d.set->colour}};
    }
    std::optional<Event> operator()(const sim::ops::PermissionQuery& d) const {
        return Event{
            {"event", "permission_query"}, {"player", d.player}, {"permission", d.permission}, {"granted", d.granted}};
    }
    std::optional<Event> operator()(const sim::ops::LogRecord& d) const {
        return Event{{"event", "log"}, {"logger", d.logger}, {"level", d.level}, {"text", d.payload}};
    }
    std::optional<Event> operator()(const sim::ops::ModuleLoad& d) const {
        // An empty reason is what marks a load that went through.
        if (d.reason.empty()) return ModuleEvent("loaded");
#if defined(_WIN32)
        // Only Windows has a code that WindowsErrorText can explain; elsewhere the event carries
        // just the state.
        return ModuleEvent("load_failed", d.error_code);
#else
        return ModuleEvent("load_failed");
#endif
    }
    std::optional<Event> operator()(const sim::ops::ModuleUnload&) const { return ModuleEvent("unloaded"); }
    std::optional<Event> operator()(const sim::ops::Fault& d) const { return FaultEvent(d.what); }
    // The stand-in modules' entries and the flushes of the host's sinks.
    std::optional<Event> operator()(const sim::ops::ModuleEntry&) const { return std::nullopt; }
    std::optional<Event> operator()(const sim::ops::Flush&) const { return std::nullopt; }
};

}  // namespace

// std::visit calls the EventOf overload for the op the entry holds. An empty result means there is
// nothing to print, and ConsoleRun's listener then skips the entry.
std::optional<Event> HostEvent(const sim::Entry& e) { return std::visit(EventOf{}, e.data); }

// The name and text go in unescaped; escaping is the printers' work, since JSON and plain text
// need different forms.
Event ChatEvent(const std::string& player, const std::string& text) {
    return {{"event", "chat"}, {"player", player}, {"text", text}};
}

Event WorldEvent(const nlohmann::ordered_json& world) {
    Event event = {{"event", "world"}};
    // The world's fields are laid beside the kind, not nested under it, so the world must have no
    // key "event" of its own: it would replace the kind.
    for (const auto& [key, value] : world.items()) event[key] = value;
    return event;
}

Event MemoryEvent(const sim::AllocStats& stats) {
    return {{"event", "memory"}, {"live_blocks", stats.live_blocks}, {"live_bytes", stats.live_bytes}};
}

Event ErrorEvent(const std::string& text) { return {{"event", "error"}, {"text", text}}; }

Event FaultEvent(const std::string& text) { return {{"event", "fault"}, {"text", text}}; }

Event CheckConfigRegistered(const std::string& command, const std::vector<std::string>& warnings) {
    Event event = {{"event", "check_config"}, {"registered", true}, {"command", command}};
    std::string warning;
    // Joins the sentences into one text: "a" and "b" become "a; b". With no warnings the key stays
    // out, and Format relies on that to print the ok line.
    for (const auto& sentence : warnings) warning += (warning.empty() ? "" : "; ") + sentence;
    if (!warning.empty()) event["warning"] = warning;
    return event;
}

Event CheckConfigError(const std::string& error, const std::optional<std::string>& setting, const std::string& detail) {
    // "registered" is set even on failure, because Format reads it from every check_config event
    // that has no warning.
    Event event = {{"event", "check_config"}, {"registered", false}, {"error", error}};
    if (setting) event["setting"] = *setting;
    // An empty detail means there is none, while an absent setting is an empty optional; either
    // way the key is left out.
    if (!detail.empty()) event["detail"] = detail;
    return event;
}

Event CheckConfigUnusable(const std::string& reason, std::optional<unsigned long> code) {
    Event event = {{"event", "check_config"}, {"registered", false}, {"module_error", reason}};
    if (code) event["code"] = *code;
    return event;
}

// Call it straight after the write, before another call can change errno. Only the first failure
// is kept, as a failed stream stays failed and later errno values may be unrelated. EIO stands in
// when errno is 0.
void CheckOutput(std::ostream& out) {
    if (out.fail() && output_errno == 0) output_errno = errno != 0 ? errno : EIO;
}

std::string OutputFailure() {
    // EPIPE means the reader has gone, which is not reported as a failure; an empty string stands
    // for nothing to report.
    if (output_errno == 0 || output_errno == EPIPE) return "";
    return std::strerror(output_errno);
}

std::unique_ptr<Printer> MakeJsonPrinter(std::ostream& out, std::ostream& notes) {
    return std::make_unique<JsonPrinter>(out, notes);
}

// The printer keeps a reference to the stream, so the caller must keep it alive as long as the
// printer.
std::unique_ptr<Printer> MakeTextPrinter(std::ostream& out, bool colour) {
    return std::make_unique<TextPrinter>(out, colour);
}

}  // namespace server
