// The game directory of one run: the host's current directory, under which
// the plugin finds ArkApi/Plugins/Scalewash/config.json.
#pragma once

#include <filesystem>
#include <string>

namespace server {

class GameDir {
public:
    // A directory the operator gave; it is left as it is.
    static GameDir Given(const std::filesystem::path& dir);
    // A fresh temporary directory holding `config_text` as the plugin's
    // config file, removed with this object. Throws std::runtime_error when
    // it cannot be made.
    static GameDir Temporary(const std::string& config_text);

    GameDir(GameDir&& other) noexcept;
    GameDir& operator=(GameDir&&) = delete;
    ~GameDir();

    // As the host hands it to the plugin: UTF-8, '/' between the parts.
    std::string HostPath() const;

    // Writes `config_text` as the plugin's config file of this directory,
    // over the one there. Throws std::runtime_error when it cannot.
    void WriteConfig(const std::string& config_text) const;

private:
    GameDir(std::filesystem::path dir, bool owned) : dir_(std::move(dir)), owned_(owned) {}
    std::filesystem::path dir_;
    bool owned_;
};

}  // namespace server
