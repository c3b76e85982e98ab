#include "bench/scenarios.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

namespace bench {

std::filesystem::path ExecutableDir() { return std::filesystem::canonical("/proc/self/exe").parent_path(); }

std::filesystem::path PluginPath() { return ExecutableDir() / "Scalewash.so"; }

std::string ConfigText(const Settings& settings) {
    return std::string("{\n  \"Scalewash\": {\n    \"RequireAdmin\": ") + (settings.require_admin ? "true" : "false") +
           ",\n    \"RequirePermission\": " + (settings.require_permission ? "true" : "false") +
           ",\n    \"Command\": \"/sdc\"\n  }\n}\n";
}

const std::vector<Path>& Paths() {
    static const std::vector<Path> paths = {
        {"confirmation", {}, Aim::Rexy, "/sdc 2 45", 1},
        {"syntax", {}, Aim::Rexy, "/sdc x 45", 1},
        {"colour", {}, Aim::Rexy, "/sdc 2 300", 1},
        {"region", {}, Aim::Rexy, "/sdc 9 45", 1},
        {"aim", {}, Aim::Hut, "/sdc 2 45", 1},
        {"ownership", {}, Aim::Wild, "/sdc 2 45", 1},
        {"permission", {false, true}, Aim::Rexy, "/sdc 2 45", 1},
        {"admin gate", {true, false}, Aim::Rexy, "/sdc 2 45", 0},
    };
    return paths;
}

const Path& FindPath(const std::string& name) {
    for (const auto& path : Paths()) {
        if (name == path.name) return path;
    }
    throw std::invalid_argument("no command path named '" + name + "'");
}

Server& Server::Get() {
    static Server server;
    return server;
}

Server::Server() {
    game_dir_ = std::filesystem::temp_directory_path() / ("scalewash-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(game_dir_ / "ArkApi" / "Plugins" / "Scalewash");
    config_file_ = game_dir_ / "ArkApi" / "Plugins" / "Scalewash" / "config.json";
    sim::SetCurrentDir(game_dir_.string());
    sim::SetPermissionsModule(true);
    ada_ = sim::AddPlayer({.name = "Ada", .eos_id = "EOS-ADA", .team = 1001});
    rexy_ = sim::AddActor({.id = "Rexy", .tamed_name = "Rexy", .name_tag = "Rex", .team = 1001});
    wild_ = sim::AddActor({.id = "Wild", .name_tag = "Raptor", .team = 0});
    hut_ = sim::AddActor({.id = "Hut", .kind = sim::ActorKind::Structure, .team = 1001});
    controller_ = sim::ControllerOf(ada_);
}

Server::~Server() {
    Unload();
    std::error_code ignored;
    std::filesystem::remove_all(game_dir_, ignored);
}

void Server::WriteConfig(const Settings& settings) {
    std::ofstream(config_file_, std::ios::binary) << ConfigText(settings);
    settings_ = settings;
}

void Server::Load() {
    if (loaded_) return;
    std::string error;
    module_ = sim::LoadModule(PluginPath().string(), &error);
    if (module_ == nullptr) {
        std::fprintf(stderr, "bench: cannot load the plugin %s: %s\n", PluginPath().c_str(), error.c_str());
        std::exit(1);
    }
    loaded_ = true;
}

void Server::Unload() {
    if (!loaded_) return;
    sim::UnloadModule(module_);
    module_ = nullptr;
    loaded_ = false;
}

void Server::Prepare(const Path& path) {
    if (!loaded_ || !(settings_ == path.settings)) {
        Unload();
        WriteConfig(path.settings);
        Load();
    }
    sim::SetAim(ada_, path.aim == Aim::Rexy ? rexy_ : path.aim == Aim::Wild ? wild_ : hut_);
    Drain();
}

void Server::Send(const std::u16string& line) {
    sim::SendChatFrom(controller_, line);
    if ((++sent_ & 1023u) == 0) Drain();
}

void Server::Drain() {
    sim::TakeReplies();
    sim::TakeColourSets();
}

std::int64_t ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            std::int64_t kib = 0;
            status >> kib;
            return kib;
        }
    }
    return -1;
}

void ExpectNoFaults(const char* where) {
    const auto faults = sim::Faults();
    if (faults.empty()) return;
    std::fprintf(stderr, "bench: the host caught %zu fault(s) during %s, the first: %s\n", faults.size(), where,
                 faults.front().c_str());
    std::exit(1);
}

}  // namespace bench
