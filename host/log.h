// The host's log sinks, shared with every plugin's log channel.
#pragma once

#include <memory>
#include <vector>

#include <spdlog/sinks/sink.h>

#include "host/api.h"

HOST_API std::vector<std::shared_ptr<spdlog::sinks::sink>>& GetLogSinks();
