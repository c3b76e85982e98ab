/*
 * Ties a game folder, the config text and the plugin module's handle together for one run. The
 * constructor settles the folder and tells the host of it; loading fills the handle and unloading
 * clears it, and a second load needs an unload in between. Chat lines go to the host, with the
 * allocator's live blocks counted around each.
 */
#include "harness/session.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "harness/game_dir.h"
#include "harness/module_files.h"

namespace harness {

Session::Session(Options options)
    : options_(std::move(options)),
      temporary_(options_.game_dir.empty()),
      plugin_path_(options_.plugin_path.empty() ? Utf8(harness::PluginPath()) : options_.plugin_path) {
    UseDir(temporary_ ? NewGameDir(options_.label, options_.temporary_base)
                      : std::filesystem::absolute(options_.game_dir));
}

Session::~Session() {
    // The module goes first, since a file it still held open could keep the folder from being
    // removed on Windows.
    Unload();
    RemoveGameDir();
}

void Session::UseDir(std::filesystem::path dir) {
    game_dir_ = std::move(dir);
    sim::SetCurrentDir(Utf8(game_dir_));
}

std::filesystem::path Session::ConfigPath() const { return ConfigFile(game_dir_); }

void Session::WriteConfig(std::string_view text) {
    WriteConfigFile(game_dir_, text);
    // Reached only when the write did not throw, so a failed one leaves the earlier text.
    config_.assign(text);
}

void Session::RemoveConfig() const {
    std::error_code ignored;
    // A file that is not there is no error, and ConfigText() still returns the last text written.
    std::filesystem::remove(ConfigPath(), ignored);
}

bool Session::MoveToGameDirNamed(const std::filesystem::path& leaf) {
    // This must come before temporary_ is set: a folder the caller gave would otherwise be taken
    // for a temporary one and deleted.
    const bool removed = RemoveGameDir();
    std::filesystem::path label = options_.label;
    label += "-";
    label += leaf;
    temporary_ = true;
    UseDir(NewGameDir(label, options_.temporary_base));
    return removed;
}

bool Session::RemoveGameDir() {
    if (!temporary_ || game_dir_.empty()) return true;
    return harness::RemoveGameDir(game_dir_);
}

bool Session::Load() { return LoadFrom(plugin_path_); }

bool Session::LoadFrom(const std::string& path) {
    // Refusing here keeps the handle in module_ from being overwritten, after which it could not
    // be unloaded.
    if (module_ != nullptr) throw std::logic_error("the plugin module is loaded already: unload it before " + path);
    std::string reason;
    module_ = sim::LoadModule(path, &reason);
    if (module_ != nullptr) {
        load_failure_.reset();
        return true;
    }
#if defined(_WIN32)
    const unsigned long code = sim::LastLoadErrorCode();
    load_failure_ = LoadFailure{"cannot load " + path + ": " + SystemErrorText(code), code};
#else
    // dlerror() names the file itself first.
    if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
    load_failure_ = LoadFailure{"cannot load " + path + ": " + reason, std::nullopt};
#endif
    return false;
}

void Session::Unload() {
    if (module_ != nullptr) sim::UnloadModule(module_);
    module_ = nullptr;
}

Session::Sent Session::Chat(sim::Player* player, std::string_view line) {
    return ChatFrom(player != nullptr ? sim::ControllerOf(player) : nullptr, sim::FromUtf8(std::string(line)));
}

Session::Sent Session::ChatFrom(AShooterPlayerController* controller, const std::u16string& line) {
    const std::int64_t before = sim::Allocations().live_blocks;
    const bool taken = sim::SendChatFrom(controller, line);
    // The difference is signed: 100 blocks before and 103 after give 3, and a line that frees more
    // than it allocates gives a negative number.
    return {taken, sim::Allocations().live_blocks - before};
}

}  // namespace harness
