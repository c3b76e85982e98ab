/*
 * Examines a command text and a settings text and words the warnings about them. ControlAt is the
 * shared base: QuotedCommand uses it to escape control characters, UntypeableCommand to find one
 * and name it. Nothing here prints or keeps state; results go back as values.
 */
#include "server/check_config.h"

#include <cstdio>
#include <sstream>

#include <nlohmann/json.hpp>

namespace server {

namespace {

// The control character a UTF-8 text holds at `i` (C0, DEL or C1), or -1.
int ControlAt(const std::string& text, std::size_t i) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control below
    // 0x20.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return byte;
    // U+0080 to U+009F are C2 80 to C2 9F.
    if (byte == 0xc2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        // After C2 the second byte equals the code point: C2 85 is U+0085. C2 A0, the no-break
        // space, is above the range and falls through.
        if (next >= 0x80 && next <= 0x9f) return next;
    }
    // Not 0, which is itself a control character; callers test for >= 0.
    return -1;
}

std::string Escape(int control) {
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(control));
    return text;
}

}  // namespace

std::string QuotedCommand(const std::string& command) {
    std::string quoted = "\"";
    for (std::size_t i = 0; i < command.size(); ++i) {
        const int control = ControlAt(command, i);
        if (control >= 0) {
            quoted += Escape(control);
            // A control from 0x80 up took two bytes; without the skip its second byte would be
            // copied raw after the escape.
            if (control >= 0x80) ++i;
        } else if (command[i] == '"' || command[i] == '\\') {
            quoted += '\\';
            quoted += command[i];
        } else {
            quoted += command[i];
        }
    }
    return quoted + "\"";
}

std::optional<std::string> UntypeableCommand(const std::string& command) {
    const std::string registered =
        "the command is registered as " + QuotedCommand(command) + ", which no player can type";
    if (command.empty()) return registered;
    for (std::size_t i = 0; i < command.size(); ++i) {
        if (const int control = ControlAt(command, i); control >= 0) {
            return registered + " as one word: it holds the control character " + Escape(control);
        }
    }
    // ControlAt does not report a space (0x20), so it needs its own test. A text with both gets
    // only the control character's message.
    if (command.find(' ') != std::string::npos) {
        return registered + " as one word: it holds a space, and a chat line is cut into words at its spaces";
    }
    return std::nullopt;
}

Gates ReadGates(const std::string& config_text) {
    // Read as the plugin reads it: the first value, a byte-order mark skipped.
    Gates gates;
    // A missing key gives false; malformed text, no "Scalewash" or a value of the wrong type
    // throws. Gates read before the throw keep their value: RequireAdmin true with
    // RequirePermission "yes" gives true and false.
    try {
        std::istringstream stream(config_text);
        nlohmann::json settings;
        stream >> settings;
        const nlohmann::json& scalewash = settings.at("Scalewash");
        gates.require_admin = scalewash.value("RequireAdmin", false);
        gates.require_permission = scalewash.value("RequirePermission", false);
    } catch (const nlohmann::json::exception&) {}
    return gates;
}

// Only require_admin is looked at, to choose who is told; whether the warning applies is for the
// caller to decide.
std::string MissingPermissionsWarning(const Gates& gates) {
    return std::string(
               "\"RequirePermission\" is true, but no Permissions module is loaded (the stand-in host loads it "
               "from the permissions folder beside the server): nobody can use the command, and ") +
           (gates.require_admin ? "every administrator who types it" : "every player who types it") +
           " is told \"You don't have permissions to use this command\"";
}

}  // namespace server
