// What --check-config warns about when the plugin did start: a command no
// player can type, and a permission nobody can be granted.
#pragma once

#include <optional>
#include <string>

namespace server {

// Why no player can type `command` (UTF-8, as the plugin registered it) as
// the one word a chat line starts with, as the end of a sentence that begins
// "the command is registered as ..."; nothing when a player can. A chat line
// is cut into words at its spaces, so a command holding a space never
// matches, and nobody types a control character (U+0000 to U+001F, U+007F to
// U+009F) into chat.
std::optional<std::string> UntypeableCommand(const std::string& command);

// The command text quoted for a terminal: in double quotes, with a quote, a
// backslash and every control character written as a JSON escape.
std::string QuotedCommand(const std::string& command);

// The two gates of a settings file the plugin started with.
struct Gates {
    bool require_admin = false;
    bool require_permission = false;
};
Gates ReadGates(const std::string& config_text);

// The warning for a plugin that asks Permissions for "Hidepaint" while no
// Permissions module is loaded: what the players who type the command see.
std::string MissingPermissionsWarning(const Gates& gates);

}  // namespace server
