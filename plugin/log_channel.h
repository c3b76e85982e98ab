// The plugin's log channel over the host's sinks.
#pragma once

#include <exception>
#include <memory>
#include <string>

namespace spdlog {
class logger;
}

struct PluginLogChannel {
    // Empty until OpenLogChannel fills it.
    std::shared_ptr<spdlog::logger> logger;

    // A new logger named name over a copy of the host's sink list as it
    // stands now: pattern "%D %R [%n][%l] %v" in local time, level info,
    // every sink flushed after each record of level info or above.
    void OpenLogChannel(const std::string& name);

    // One error record with the text, when the channel is open.
    void Error(const char* text) const;
};

// Created at its first use, once even when two threads get there together;
// destroyed at module teardown, which releases the logger.
PluginLogChannel& PluginLog();

// Runs work and keeps any exception it throws from going further: the
// exception's text (or unknown, for one that is no std::exception) becomes
// one error record on the channel. True when work returned normally.
template <typename Work>
bool RunContained(Work&& work, const char* unknown) {
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        PluginLog().Error(error.what());
    } catch (...) {
        PluginLog().Error(unknown);
    }
    return false;
}
