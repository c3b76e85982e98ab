/*
 * Keeps one process-wide harness session for the fuzz targets and turns whatever goes wrong into
 * an abort. LoadPlugin() loads the module through the session that Session() builds at first use.
 * After an input, NewEntries() drains the host's record and NewPluginLogRecords() filters what it
 * drained; a failed load, a fault or an unexpected host line ends in Finding().
 */
#include "fuzz/fuzz_host.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

#include "harness/module_files.h"
#include "simhost/sim.h"
#include "harness/host_names.h"
#include "harness/record.h"
#include "harness/left_folders.h"

namespace fuzz_support {

namespace {
std::string& InputName() {
    static std::string name;
    return name;
}
}  // namespace

void NameInput(const std::string& path) { InputName() = path; }

void Finding(const std::string& what) {
    if (InputName().empty()) {
        std::fprintf(stderr, "finding: %s\n", what.c_str());
    } else {
        std::fprintf(stderr, "finding in %s: %s\n", InputName().c_str(), what.c_str());
    }
    std::fflush(stderr);
    std::abort();
}

harness::Session& Session() {
    static harness::Session* const session = [] {
        // In memory where the system has such a folder: every config input is
        // written there and read back by the plugin.
        std::error_code no_shm;
        harness::Session::Options options{.label = "fuzz"};
        // With the error_code overload a failed query yields false instead of throwing, and
        // temporary_base keeps its default.
        if (std::filesystem::is_directory("/dev/shm", no_shm)) options.temporary_base = "/dev/shm";
        // A finding aborts: the folder is removed after the process all the same.
        harness::RemoveGameFoldersAfterExit(options.temporary_base);
        try {
            return new harness::Session(options);
        } catch (const std::exception& error) {
            Finding(error.what());
        }
    }();
    // Initialised after session and only once, so the handler is registered a single time. abort()
    // skips atexit handlers, which is why the folder guard above is needed as well.
    static const int removed_at_exit = std::atexit([] { session->RemoveGameDir(); });
    (void)removed_at_exit;
    return *session;
}

void LoadPlugin() {
    if (!Session().Load()) Finding("the plugin module did not load: " + Session().LastLoadFailure()->reason);
}

std::vector<sim::ops::LogRecord> PluginLogRecords(const std::vector<sim::Entry>& entries) {
    std::vector<sim::ops::LogRecord> plugin;
    for (auto& record : harness::LogRecords(entries)) {
        if (record.logger != harness::kHostLogger) {
            plugin.push_back(std::move(record));
        } else if (record.payload != harness::PluginUnloadedRecord(harness::kPluginModule) &&
                   record.payload != harness::PluginFailedToLoadRecord(harness::kPluginModule)) {
            // Only the two texts for kPluginModule pass: "Plugin Permissions unloaded" from the
            // host's logger would be a finding.
            Finding("the host logged something other than a load or unload: " + record.payload);
        }
    }
    return plugin;
}

std::vector<sim::Entry> NewEntries() {
    // A default mark stands for the record's start, and the entries are copied out before the
    // record is cleared.
    std::vector<sim::Entry> entries = sim::RecordSince(sim::RecordMark{});
    sim::ClearRecord();
    const auto faults = harness::Faults(entries);
    if (!faults.empty()) Finding("the host caught a fault: " + faults.front());
    return entries;
}

std::vector<sim::ops::LogRecord> NewPluginLogRecords() { return PluginLogRecords(NewEntries()); }

}  // namespace fuzz_support
