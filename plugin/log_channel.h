// The plugin's log channel over the host's sinks.
#pragma once

#include <memory>
#include <string>

namespace spdlog {
class logger;
}

struct PluginLogChannel {
    // Empty until OpenLogChannel fills it.
    std::shared_ptr<spdlog::logger> logger;

    // A new logger named name over a copy of the host's sink list as it
    // stands now, each sink writing the channel's pattern in local time,
    // every sink flushed after each record of level info or above.
    void OpenLogChannel(const std::string& name);

    // One error record with the text, when the channel is open.
    void Error(const char* text) const;
    // One warning record with the text, when the channel is open.
    void Warning(const std::string& text) const;
};

// Created at its first use, once even when two threads get there together;
// destroyed at module teardown, which releases the logger.
PluginLogChannel& PluginLog();
