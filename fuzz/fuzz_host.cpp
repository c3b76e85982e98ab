#include "fuzz/fuzz_host.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "simhost/sim.h"
#include "tests/support/config.h"
#include "tests/support/host_names.h"
#include "tests/support/module_files.h"
#include "tests/support/record.h"

namespace fuzz_support {
namespace {

std::filesystem::path& GameDir() {
    static auto* dir = new std::filesystem::path;
    return *dir;
}

std::filesystem::path ConfigPath() { return testing_support::ConfigFile(GameDir()); }

void RemoveGameDir() {
    std::error_code ignored;
    if (!GameDir().empty()) std::filesystem::remove_all(GameDir(), ignored);
}

}  // namespace

void Finding(const std::string& what) {
    std::fprintf(stderr, "finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string PluginPath() { return testing_support::Utf8(testing_support::PluginPath()); }

void MakeGameDir() {
    // In memory where the system has such a folder: every config input is
    // written there and read back by the plugin.
    std::error_code no_shm;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", no_shm) ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "scalewash-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Finding("cannot make a temporary game directory");
    GameDir() = pattern;
    std::atexit(RemoveGameDir);
    std::filesystem::create_directories(ConfigPath().parent_path());
    sim::SetCurrentDir(testing_support::Utf8(GameDir()));
}

std::vector<sim::LogRecord> PluginLogRecords(const std::vector<sim::Entry>& entries) {
    std::vector<sim::LogRecord> plugin;
    for (auto& record : testing_support::LogRecords(entries)) {
        if (record.logger != testing_support::kHostLogger) {
            plugin.push_back(std::move(record));
        } else if (record.payload != testing_support::PluginUnloadedRecord(testing_support::kPluginModule) &&
                   record.payload != testing_support::PluginFailedToLoadRecord(testing_support::kPluginModule)) {
            Finding("the host logged something other than a load or unload: " + record.payload);
        }
    }
    return plugin;
}

std::vector<sim::Entry> NewEntries() {
    std::vector<sim::Entry> entries = sim::RecordSince(sim::RecordMark{});
    sim::ClearRecord();
    const auto faults = testing_support::Faults(entries);
    if (!faults.empty()) Finding("the host caught a fault: " + faults.front());
    return entries;
}

std::vector<sim::LogRecord> NewPluginLogRecords() { return PluginLogRecords(NewEntries()); }

void WriteConfig(std::string_view bytes) {
    std::ofstream file(ConfigPath(), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) Finding("cannot write config.json");
}

}  // namespace fuzz_support
