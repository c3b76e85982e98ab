/*
 * Builds the config text as an ordered JSON object, so the keys keep the order in which they are
 * added.
 */
#include "harness/config.h"

#include <nlohmann/json.hpp>

namespace harness {

std::string ConfigText(const Settings& settings) {
    nlohmann::ordered_json scalewash = {{"RequireAdmin", settings.require_admin},
                                        {"RequirePermission", settings.require_permission}};
    // Tests whether a command is set, not its text: an empty string is still written.
    if (settings.command) scalewash["Command"] = *settings.command;
    return nlohmann::ordered_json{{"Scalewash", scalewash}}.dump(2) + "\n";
}

}  // namespace harness
