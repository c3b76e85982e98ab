// What both fuzz targets need from the stand-in host: a harness session (the
// game directory for the plugin's config, the plugin module), and findings
// that abort.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "harness/session.h"
#include "simhost/sim.h"

namespace fuzz_support {

// A finding: prints what broke (and the input's file, where one is named) and
// aborts, so libFuzzer keeps the input.
[[noreturn]] void Finding(const std::string& what);
// The file the input now given comes from, for a finding to name (a replay
// names each; libFuzzer names its own).
void NameInput(const std::string& path);
inline void Require(bool holds, const char* what) {
    if (!holds) Finding(what);
}

// The fuzzer's one session, made at the first call: a fresh game directory
// (removed at exit; in /dev/shm where there is one) that the host's current
// directory points at, and the plugin module built beside the fuzzer program.
harness::Session& Session();
// Loads the plugin module; a finding when the loader refuses it.
void LoadPlugin();
// The log records among the entries, the host's own ("Plugin Scalewash
// unloaded") left out once they are checked to be only the host's notes of a
// load or unload.
std::vector<sim::ops::LogRecord> PluginLogRecords(const std::vector<sim::Entry>& entries);
// What the host recorded since the last call, which the record then lets go:
// a campaign's record stays as small as one input's. A fault among them is a
// finding.
std::vector<sim::Entry> NewEntries();
// PluginLogRecords(NewEntries()).
std::vector<sim::ops::LogRecord> NewPluginLogRecords();

}  // namespace fuzz_support
