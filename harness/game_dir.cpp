#include "harness/game_dir.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "server/platform.h"
#include "harness/config.h"
#include "harness/module_files.h"

namespace server {

GameDir GameDir::Given(const std::filesystem::path& dir) { return GameDir(std::filesystem::absolute(dir), false); }

GameDir GameDir::Temporary(const std::string& config_text) {
    namespace fs = std::filesystem;
    std::random_device seed;
    std::mt19937_64 random(seed());
    const fs::path base = TemporaryDirectory();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path dir = base / ("scalewash-server-" + std::to_string(random() % 1000000000000ULL));
        std::error_code error;
        if (!fs::create_directory(dir, error)) {
            if (error)
                throw std::runtime_error("cannot make a temporary game directory in " + testing_support::Utf8(base) +
                                         ": " + error.message());
            continue;  // taken: try another name
        }
        GameDir game_dir(dir, true);
        game_dir.WriteConfig(config_text);
        return game_dir;
    }
    throw std::runtime_error("cannot find a free temporary directory name in " + testing_support::Utf8(base));
}

GameDir::GameDir(GameDir&& other) noexcept : dir_(std::move(other.dir_)), owned_(other.owned_) { other.owned_ = false; }

GameDir::~GameDir() {
    if (!owned_) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void GameDir::WriteConfig(const std::string& config_text) const {
    const std::filesystem::path config_file = testing_support::ConfigFile(dir_);
    std::error_code ignored;
    std::filesystem::create_directories(config_file.parent_path(), ignored);
    std::ofstream config(config_file, std::ios::binary | std::ios::trunc);
    config << config_text;
    if (!config.flush()) {
        throw std::runtime_error("cannot write the config into " + testing_support::Utf8(config_file.parent_path()));
    }
}

std::string GameDir::HostPath() const {
    const std::u8string text = dir_.generic_u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace server
