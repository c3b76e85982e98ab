// The commands the benchmarks time: one chat line per path through the
// command, each with the settings and the aim that lead down that path, in
// the stand-in host's world with the real plugin module loaded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "simhost/sim.h"

namespace bench {

// The folder of the running program, where the plugin module and the other
// benchmark programs are built.
std::filesystem::path ExecutableDir();
std::filesystem::path PluginPath();

struct Settings {
    bool require_admin = false;
    bool require_permission = false;
    bool operator==(const Settings&) const = default;
};
// config.json with both settings and "Command": "/sdc".
std::string ConfigText(const Settings& settings);

enum class Aim { Rexy, Wild, Hut };

struct Path {
    const char* name;     // "confirmation", "syntax", ...
    Settings settings;
    Aim aim;
    const char* line;     // as the player types it
    std::size_t replies;  // replies the path sends: 0 or 1
};
// Every path, the confirmation first.
const std::vector<Path>& Paths();
const Path& FindPath(const std::string& name);

// One game directory with a config, one world (Ada of team 1001, her tamed
// Rexy, the wild Raptor "Wild", the structure "Hut") and the plugin loaded
// with the settings last asked for. Built once per process.
class Server {
public:
    static Server& Get();

    // Loads (or reloads) the plugin with these settings and aims Ada.
    void Prepare(const Path& path);
    // Sends the path's line as Ada; the host's recorded replies and colour
    // sets are drained every so often so that they stay small.
    void Send(const std::u16string& line);
    // Drains the host's records of replies and colour sets.
    void Drain();

    void Unload();

private:
    Server();
    ~Server();

    std::filesystem::path game_dir_;
    std::filesystem::path config_file_;
    sim::Player* ada_ = nullptr;
    sim::Actor* rexy_ = nullptr;
    sim::Actor* wild_ = nullptr;
    sim::Actor* hut_ = nullptr;
    AShooterPlayerController* controller_ = nullptr;
    void* module_ = nullptr;
    bool loaded_ = false;
    Settings settings_{};
    std::uint32_t sent_ = 0;

    void WriteConfig(const Settings& settings);
    void Load();
};

// Resident memory of this process in KiB (VmRSS).
std::int64_t ResidentKiB();

// Stops the program with a one-line reason when the host caught a fault.
void ExpectNoFaults(const char* where);

}  // namespace bench
