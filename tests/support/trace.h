// The host's trace over one stretch of a test.
#pragma once

#include <functional>
#include <vector>

#include "simhost/sim/trace.h"

namespace testing_support {

// Tracing on from an empty trace while alive; at its end tracing is off and
// whatever was recorded is taken, so nothing is left for the next.
class ScopedTrace {
public:
    ScopedTrace();
    ~ScopedTrace();
    ScopedTrace(const ScopedTrace&) = delete;
    ScopedTrace& operator=(const ScopedTrace&) = delete;

    // Tracing off, and what was recorded since the start.
    std::vector<sim::TraceEntry> Take();
};

// The host operations run asked for.
std::vector<sim::TraceEntry> TraceOf(const std::function<void()>& run);

}  // namespace testing_support
