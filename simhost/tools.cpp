/*
 * Answers a plugin's requests for the current directory and for decoding UTF-8. Each request goes
 * through the ending check, is recorded if tracing wants it, and only then does its work. The
 * directory can be overridden from the host's side, and a mutex guards that setting.
 */
#include "host/tools.h"

#include <filesystem>
#include <mutex>
#include <optional>

#include "simhost/sim.h"
#include "simhost/internal.h"

namespace sim {
namespace {

std::mutex dir_mutex;
// Allocated once and never freed, so it outlives the destruction of statics at exit. Callers hold
// dir_mutex.
std::optional<std::string>& CurrentDir() {
    static auto* dir = new std::optional<std::string>;
    return *dir;
}

}  // namespace

void SetCurrentDir(const std::string& dir) {
    const std::lock_guard lock(dir_mutex);
    CurrentDir() = dir;
}

}  // namespace sim

// The directory set with SetCurrentDir, else the process's working directory.
std::string AsaApi::Tools::GetCurrentDir() {
    sim::detail::CheckCallWhileEnding("AsaApi::Tools::GetCurrentDir", __builtin_return_address(0));
    if (sim::detail::TraceWanted()) sim::detail::Record(sim::ops::CurrentDir{});
    {
        const std::lock_guard lock(sim::dir_mutex);
        // Copied out under the lock. A directory set to "" still counts as set.
        if (sim::CurrentDir()) return *sim::CurrentDir();
    }
    // With an error code a failure gives an empty path instead of throwing.
    std::error_code error;
    return std::filesystem::current_path(error).string();
}

// Ill-formed UTF-8 sequences each become U+FFFD.
std::basic_string<WIDECHAR> AsaApi::Tools::Utf8Decode(const std::string& text) {
    sim::detail::CheckCallWhileEnding("AsaApi::Tools::Utf8Decode", __builtin_return_address(0));
    if (sim::detail::TraceWanted()) sim::detail::Record(sim::ops::Utf8Decode{text});
    const std::u16string units = sim::FromUtf8(text);
    return std::basic_string<WIDECHAR>(units.begin(), units.end());
}
