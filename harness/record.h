// The host's record as the tests read it: filters over a stretch of its
// entries, and cursors, each a reader's place in the one record.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "simhost/sim/record.h"

namespace harness {

using Record = std::vector<sim::Entry>;

// ---- filters over entries --------------------------------------------------

// The replies, colour sets, log records and faults in the entries, in their
// order.
std::vector<sim::ops::Reply> Replies(const Record& record);
std::vector<sim::ColourSet> ColourSets(const Record& record);
std::vector<sim::ops::LogRecord> LogRecords(const Record& record);
std::vector<std::string> Faults(const Record& record);
// For each log record in the entries, in order: the flushes of the sink that
// wrote it that come after it and before that sink's next record (or the end
// of the entries).
std::vector<std::size_t> FlushesAfterEach(const Record& record);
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

// The entry's op and its data as one line, its pointers left out (they differ
// from one run to the next): two entries with the same line record the same.
std::string Describe(const sim::Entry& entry);

// ---- cursors ------------------------------------------------------------------

// A reader's place in the host's record. Reading leaves the record as it is,
// so any number of readers read the same entries, each from its own place.
class Cursor {
public:
    // At the end of the record: it reads what comes from now on.
    Cursor();

    // The entries since the cursor's place; the place stays.
    Record Since() const;
    // The entries since the cursor's place, and the place moved past them.
    Record Next();

private:
    sim::RecordMark mark_;
};

// The test's readers, one of each kind, each a cursor of its own: what came
// since that kind was last read, so that reading the replies of a command
// leaves its colour sets, log records and faults to be read too. A value that
// a fixture (or a test) owns: made at the record's end, it reads what comes
// from then on, across a sim::Reset too.
class Readers {
public:
    std::vector<sim::ops::Reply> Replies();
    std::vector<sim::ColourSet> ColourSets();
    std::vector<sim::ops::LogRecord> LogRecords();
    // What LogRecords reads its records from: the entries since it last read.
    Record LogEntries();
    // The faults since they were last read, which the test thereby examines.
    std::vector<std::string> Faults();

private:
    Cursor replies_;
    Cursor colour_sets_;
    Cursor log_records_;
    Cursor faults_;
};

// Tracing on while alive, from its start; at its end tracing is off.
class ScopedTrace {
public:
    ScopedTrace();
    ~ScopedTrace();
    ScopedTrace(const ScopedTrace&) = delete;
    ScopedTrace& operator=(const ScopedTrace&) = delete;

    // Tracing off, and the plugin's calls since the start.
    Record Take();

private:
    Cursor from_;
};

// The plugin's calls run made, traced.
Record TraceOf(const std::function<void()>& run);

}  // namespace harness
