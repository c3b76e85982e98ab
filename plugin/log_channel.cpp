#include "plugin/log_channel.h"

#include "host/log.h"

void PluginLogChannel::OpenLogChannel(const std::string& name) {
    const auto& sinks = GetLogSinks();
    auto created = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
    logger = created;
    created->set_pattern("%D %R [%n][%l] %v", spdlog::pattern_time_type::local);
    created->flush_on(spdlog::level::info);
}

PluginLogChannel& PluginLog() {
    static PluginLogChannel channel;
    return channel;
}
