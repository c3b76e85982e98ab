// The host's record as the tests read it: filters over its entries, and
// readers that each give what came since they last read.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "simhost/sim/record.h"

namespace testing_support {

using Record = std::vector<sim::Entry>;

// ---- filters over entries --------------------------------------------------

// The replies, colour sets and log records in the entries, in their order.
std::vector<sim::Reply> Replies(const Record& record);
std::vector<sim::ColourSet> ColourSets(const Record& record);
std::vector<sim::LogRecord> LogRecords(const Record& record);
// The operations the plugin asked for (never the host's own entries).
Record PluginCalls(const Record& record);
// The ops of the entries, in order; with wanted, only those of these ops.
std::vector<sim::Op> Ops(const Record& record);
std::vector<sim::Op> Ops(const Record& record, std::initializer_list<sim::Op> wanted);
bool Has(const Record& record, sim::Op op);
std::size_t Count(const Record& record, sim::Op op);
// The game keys looked up (functions, fields, bit fields), in order, without
// the allocator's.
std::vector<std::string> GameKeys(const Record& record);

// ---- readers ------------------------------------------------------------------

// The kit takes what the host recorded and keeps each reader's part until
// that reader reads it, so that reading the replies of a command leaves its
// colour sets and its trace to be read too. Each gives what came since it
// last read.
std::vector<sim::Reply> TakeReplies();
std::vector<sim::ColourSet> TakeColourSets();
std::vector<sim::LogRecord> TakeLogRecords();

// sim::Reset, and the kit's copy forgotten with it: what every test starts
// from and ends with.
void ResetHost();

// Tracing on from an empty trace while alive; at its end tracing is off and
// the trace (the plugin's calls while it was alive) is taken, so nothing is
// left for the next.
class ScopedTrace {
public:
    ScopedTrace();
    ~ScopedTrace();
    ScopedTrace(const ScopedTrace&) = delete;
    ScopedTrace& operator=(const ScopedTrace&) = delete;

    // Tracing off, and the plugin's calls since the start.
    Record Take();
};

// The plugin's calls run made, traced.
Record TraceOf(const std::function<void()>& run);

}  // namespace testing_support
