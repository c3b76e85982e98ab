// Recording into the trace of host operations.
#pragma once

#include <cstdint>
#include <string>

#include "simhost/sim/trace.h"

namespace sim::detail {

// Whether an operation on this thread should be recorded now: tracing is on
// and the host is not working for itself. Test this before building texts.
bool TraceWanted();
void Record(Op op, std::string text = {}, std::string detail = {}, std::uint64_t size = 0, const void* ptr = nullptr);
void ClearTrace();

}  // namespace sim::detail
