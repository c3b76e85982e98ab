// The plugin's config as the harness writes it.
#pragma once

#include <optional>
#include <string>

namespace harness {

// The three settings of config.json; no command leaves "Command" out.
struct Settings {
    bool require_admin = false;
    bool require_permission = false;
    std::optional<std::string> command = "/sdc";
    bool operator==(const Settings&) const = default;
};
// config.json with the settings, as JSON text (the default settings are the
// server's built-in config).
std::string ConfigText(const Settings& settings);

}  // namespace harness
