// The host's log sinks and what they recorded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simhost/sim/api.h"

namespace spdlog::sinks {
class sink;
}

namespace sim {

struct LogRecord {
    std::string logger{};
    std::string level{};              // spdlog's level name: "info", "error", ...
    std::string payload{};            // the message text
    std::string formatted{};          // the line as the sink's formatter wrote it, without end of line
    std::uint64_t flushes_after = 0;  // flushes of the sink since this record
    std::string sink{};               // label of the host sink that wrote it: "host" for the first
};
// The host's own recording sink, first in GetLogSinks() at start.
SIM_API std::vector<LogRecord> TakeLogRecords();
SIM_API std::uint64_t LogFlushes();
// Appends a sink to the host's list (as the host does when it adds one).
SIM_API void AddLogSink(std::shared_ptr<spdlog::sinks::sink> sink);
// Removes every sink but the recording one.
SIM_API void ResetLogSinks();
// A new recording sink of the host's, labelled; hand it to AddLogSink. Its
// records come with the others, and its end shows in the trace (SinkDestroyed).
SIM_API std::shared_ptr<spdlog::sinks::sink> NewRecordingSink(const std::string& label);

}  // namespace sim
