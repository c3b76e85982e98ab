// One session of the plugin in the stand-in host: a game folder (a fresh
// temporary one, removed at the end, or one the caller gives, left alone),
// the plugin's config in it, and the plugin module, loaded and unloaded as
// the host does. The tests' fixture, the benchmarks, the fuzzers and the
// simulated server are each a thin layer over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "simhost/sim.h"

namespace harness {

// Why the module did not load: the system's reason ("cannot load PATH: ..."),
// and on Windows the error code.
struct LoadFailure {
    std::string reason;
    std::optional<unsigned long> code;
};

class Session {
public:
    struct Options {
        // A game folder to use as it is; empty: a fresh temporary one.
        std::filesystem::path game_dir{};
        // The temporary folder's name ends with it (any letters).
        std::filesystem::path label = "session";
        // Where the temporary folder is made; empty: TemporaryDirectory().
        std::filesystem::path temporary_base{};
        // The plugin module's file (UTF-8); empty: the one built beside the program.
        std::string plugin_path{};
    };

    // Makes (or takes) the game folder and points the host's current
    // directory at it. Throws std::runtime_error with one plain line when the
    // folder cannot be made.
    explicit Session(Options options);
    Session() : Session(Options{}) {}
    // Unloads the module if it is loaded; removes a temporary folder.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::filesystem::path& GameDir() const { return game_dir_; }
    // Where config.json lies under the game folder.
    std::filesystem::path ConfigPath() const;
    // Writes config.json as the exact bytes given and keeps them as the
    // session's config; throws std::runtime_error when it cannot.
    void WriteConfig(std::string_view text);
    const std::string& ConfigText() const { return config_; }
    void RemoveConfig() const;
    // Moves to a fresh temporary folder whose name ends with the label, "-"
    // and leaf, and points the host's current directory at it; false when
    // the folder left is not removed whole.
    bool MoveToGameDirNamed(const std::filesystem::path& leaf);
    // Removes a temporary folder now (nothing for a given one); false when
    // anything of it is left.
    bool RemoveGameDir();

    const std::string& PluginPath() const { return plugin_path_; }
    // Loads the plugin module, as the host does; false when the loader
    // refused it, its reason in LastLoadFailure(). Throws std::logic_error
    // when a module is loaded already: the caller unloads it first.
    bool Load();
    // The same for another module file, named as the host takes it (UTF-8,
    // or the very bytes of a Linux file name).
    bool LoadFrom(const std::string& path);
    // Why the last Load() failed; empty after a load that went through.
    const std::optional<LoadFailure>& LastLoadFailure() const { return load_failure_; }
    bool Loaded() const { return module_ != nullptr; }
    // Unloads the module when it is loaded.
    void Unload();

    // What became of one chat line: whether a command took it, and how many
    // host-allocator blocks more are live after it than before.
    struct Sent {
        bool taken;
        std::int64_t blocks_left;
    };
    // A chat line as the player sends it (UTF-8), or from a controller (a
    // null one too) as UTF-16 units.
    Sent Chat(sim::Player* player, std::string_view line);
    Sent ChatFrom(AShooterPlayerController* controller, const std::u16string& line);

private:
    void UseDir(std::filesystem::path dir);

    Options options_;
    std::filesystem::path game_dir_;
    bool temporary_;
    std::string config_;
    std::string plugin_path_;
    void* module_ = nullptr;
    std::optional<LoadFailure> load_failure_;
};

}  // namespace harness
