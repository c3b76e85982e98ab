// The plugin modules built for the stand-in host's own tests (modules/).
#pragma once

#include <string>

#include "simhost/sim.h"
#include "tests/support/plugin_fixture.h"

// The file of the test module named name, beside the test program (UTF-8).
inline std::string ModuleFile(const char* name) {
#if defined(_WIN32)
    const char* suffix = ".dll";
#else
    const char* suffix = ".so";
#endif
    const std::u8string utf8 = (testing_support::ExecutableDir() / (std::string(name) + suffix)).u8string();
    return std::string(utf8.begin(), utf8.end());
}

// The module that does nothing, loaded by the host for the scope's life.
struct QuietPluginLoaded {
    std::string file = ModuleFile("QuietPlugin");
    void* module = sim::LoadModule(file);
    ~QuietPluginLoaded() {
        sim::UnloadModule(module);
        testing_support::TakeLogRecords();
    }
    QuietPluginLoaded() = default;
    QuietPluginLoaded(const QuietPluginLoaded&) = delete;
    QuietPluginLoaded& operator=(const QuietPluginLoaded&) = delete;
};
