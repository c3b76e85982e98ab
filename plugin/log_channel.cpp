#include "plugin/log_channel.h"

#include <spdlog/logger.h>

#include "host/log.h"

void PluginLogChannel::OpenLogChannel(const std::string& name) {
    const auto& sinks = GetLogSinks();
    auto created = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
    logger = created;
    // The sinks are the host's and outlive this module, so each one builds
    // its formatter itself: a formatter made here (as logger::set_pattern
    // would make it) would leave this module's code inside the host's sinks
    // after the module has left the process. The pattern is the same and so
    // is the time, local.
    for (const auto& sink : created->sinks()) sink->set_pattern("%D %R [%n][%l] %v");
    created->flush_on(spdlog::level::info);
}

void PluginLogChannel::Error(const char* text) const {
    if (logger) logger->error("{}", text);
}

void PluginLogChannel::Warning(const std::string& text) const {
    if (logger) logger->warn("{}", text);
}

PluginLogChannel& PluginLog() {
    static PluginLogChannel channel;
    return channel;
}
