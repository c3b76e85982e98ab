// What --check-config warns about when the plugin did start: a command no
// player can type, and a permission nobody can be granted; and where in the
// file the error lies when it did not.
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

// Where a settings error lies: the setting whose value the plugin's reading
// stopped at, as a dotted path ("Scalewash.RequireAdmin"; empty for the
// file's top level), and what the file holds on the way there when it is not
// the value itself: a member missing (with its twin in other capital letters,
// if any) or null.
struct ErrorPlace {
    std::string setting;
    std::string detail;
};

// Reads `config_text` again step by step, as the plugin reads its settings,
// and says where the step that fails lies, when it fails with exactly
// `logged` (the text the plugin logged). Nothing for a file that is no JSON
// (the library's text names its line and column) or when the two readings
// disagree.
std::optional<ErrorPlace> PlaceOfConfigError(const std::string& config_text, const std::string& logged);

}  // namespace server
