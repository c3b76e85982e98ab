// The plugin modules built for the stand-in host's own tests (modules/).
#pragma once

#include <string>

#include <string_view>

#include "simhost/sim.h"
#include "harness/module_files.h"

// The module that does nothing, and its chat callback (a plugin's function
// the host may be handed).
inline constexpr char kQuietPlugin[] = "QuietPlugin";
inline constexpr char kQuietPluginChatExport[] = "QuietPlugin_Chat";
// Its function that unregisters a text: void (const FString&).
inline constexpr char kQuietPluginUnregisterExport[] = "QuietPlugin_Unregister";

// The file of the test module named name, beside the test program (UTF-8).
inline std::string ModuleFile(std::string_view name) { return harness::Utf8(harness::PluginPath(name)); }

// The module that does nothing, loaded by the host for the scope's life.
struct QuietPluginLoaded {
    std::string file = ModuleFile(kQuietPlugin);
    void* module = sim::LoadModule(file);
    ~QuietPluginLoaded() { sim::UnloadModule(module); }
    QuietPluginLoaded() = default;
    QuietPluginLoaded(const QuietPluginLoaded&) = delete;
    QuietPluginLoaded& operator=(const QuietPluginLoaded&) = delete;
};
