/*
 * Limits the host's trace to one scope: the constructor discards older entries before tracing
 * starts, and Take stops tracing before it collects.
 */
#include "tests/support/trace.h"

namespace testing_support {

ScopedTrace::ScopedTrace() {
    sim::TakeTrace();
    sim::SetTracing(true);
}

ScopedTrace::~ScopedTrace() { Take(); }

std::vector<sim::TraceEntry> ScopedTrace::Take() {
    sim::SetTracing(false);
    return sim::TakeTrace();
}

std::vector<sim::TraceEntry> TraceOf(const std::function<void()>& run) {
    ScopedTrace trace;
    run();
    return trace.Take();
}

}  // namespace testing_support
