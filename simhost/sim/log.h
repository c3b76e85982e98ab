// The host's log sinks. What its recording sinks write is in the record
// (Op::LogRecord, simhost/sim/record.h).
#pragma once

#include <memory>
#include <string>

#include "simhost/sim/api.h"

namespace spdlog::sinks {
class sink;
}

namespace sim {

// Appends a sink to the host's list (as the host does when it adds one).
SIM_API void AddLogSink(std::shared_ptr<spdlog::sinks::sink> sink);
// Removes every sink but the host's own recording one, first in
// GetLogSinks() at start.
SIM_API void ResetLogSinks();
// A new recording sink of the host's, labelled; hand it to AddLogSink. Its
// records come with the others, and its end shows in the record
// (SinkDestroyed, while tracing).
SIM_API std::shared_ptr<spdlog::sinks::sink> NewRecordingSink(const std::string& label);

}  // namespace sim
