#include "server/check_config.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/utf8.h"

namespace server {

namespace {

bool SameLettersIgnoringCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// What the file holds on the way to the setting at `path`: nothing to say
// when every member on the way is there, else the first one missing (and a
// member of the same letters in other capitals, which is the usual cause)
// or the first that is null where an object belongs.
std::string PathDetail(const nlohmann::json& document, const std::vector<std::string>& path) {
    const nlohmann::json* node = &document;
    std::string holder = "the file";
    for (const std::string& name : path) {
        if (node->is_null()) return holder + " is null";
        if (!node->is_object()) return {};
        const auto member = node->find(name);
        if (member == node->end()) {
            std::string detail = holder + " has no " + Quoted(name);
            for (const auto& [key, value] : node->items()) {
                if (SameLettersIgnoringCase(key, name)) {
                    detail += ", only " + Quoted(key) + "; names are matched exactly, capital letters included";
                    break;
                }
            }
            return detail;
        }
        node = &*member;
        holder = Quoted(name);
    }
    return {};
}

std::string Escape(int control) {
    char text[16];  // room for any int the format may be given, as the compiler checks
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

std::optional<ErrorPlace> PlaceOfConfigError(const std::string& config_text, const std::string& logged) {
    nlohmann::json document;
    try {
        std::istringstream stream(config_text);
        stream >> document;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    const nlohmann::json read = document;
    // The plugin's steps in its order, on the modifiable document as it has
    // it (a member it reads that is missing becomes null), each with the
    // value it stops at when it throws.
    std::vector<std::string> at;
    try {
        nlohmann::json& scalewash = document["Scalewash"];
        at = {"Scalewash"};
        nlohmann::json& require_admin = scalewash["RequireAdmin"];
        at = {"Scalewash", "RequireAdmin"};
        static_cast<void>(require_admin.get<bool>());
        at = {"Scalewash", "RequirePermission"};
        static_cast<void>(scalewash.value("RequirePermission", false));
        at = {"Scalewash", "Command"};
        static_cast<void>(scalewash.value("Command", std::string("/sdc")));
        return std::nullopt;
    } catch (const nlohmann::json::exception& error) {
        if (logged != error.what()) return std::nullopt;
    }
    ErrorPlace place;
    for (const std::string& name : at) place.setting += (place.setting.empty() ? "" : ".") + name;
    place.detail = at.empty() ? "the file's top level is of type " + std::string(read.type_name()) +
                                    ", where an object holding \"Scalewash\" belongs"
                              : PathDetail(read, at);
    return place;
}

}  // namespace server
