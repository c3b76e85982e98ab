/*
 * Splits the host's single record into the parts tests ask for. The filters work on a record
 * already in hand and leave it unchanged. The Take functions share one Readers object: each call
 * drains the host into separate queues, then empties only its own queue, so reading replies does
 * not lose colour sets. ScopedTrace switches the collecting of plugin calls on and off in that
 * same object.
 */
#include "tests/support/record.h"

#include <algorithm>
#include <mutex>

namespace testing_support {

std::vector<sim::Reply> Replies(const Record& record) {
    std::vector<sim::Reply> replies;
    for (const auto& e : record) {
        if (const auto* reply = e.As<sim::Reply>()) replies.push_back(*reply);
    }
    return replies;
}

std::vector<sim::ColourSet> ColourSets(const Record& record) {
    std::vector<sim::ColourSet> sets;
    for (const auto& e : record) {
        if (const auto* set = e.As<sim::ColourSet>()) sets.push_back(*set);
    }
    return sets;
}

std::vector<sim::LogRecord> LogRecords(const Record& record) {
    std::vector<sim::LogRecord> records;
    for (const auto& e : record) {
        if (const auto* log = e.As<sim::LogRecord>()) records.push_back(*log);
    }
    return records;
}

Record PluginCalls(const Record& record) {
    Record calls;
    std::copy_if(record.begin(), record.end(), std::back_inserter(calls),
                 [](const sim::Entry& e) { return sim::IsPluginCall(e.op); });
    return calls;
}

std::vector<sim::Op> Ops(const Record& record) {
    std::vector<sim::Op> ops;
    for (const auto& e : record) ops.push_back(e.op);
    return ops;
}

// The result follows the record's order, not that of wanted, and keeps repeats.
std::vector<sim::Op> Ops(const Record& record, std::initializer_list<sim::Op> wanted) {
    std::vector<sim::Op> ops;
    for (const auto& e : record) {
        if (std::find(wanted.begin(), wanted.end(), e.op) != wanted.end()) ops.push_back(e.op);
    }
    return ops;
}

bool Has(const Record& record, sim::Op op) { return Count(record, op) > 0; }

std::size_t Count(const Record& record, sim::Op op) {
    return static_cast<std::size_t>(
        std::count_if(record.begin(), record.end(), [op](const sim::Entry& e) { return e.op == op; }));
}

std::vector<std::string> GameKeys(const Record& record) {
    std::vector<std::string> keys;
    for (const auto& e : record) {
        // rfind with position 0 can match only at the start, so this drops keys that begin with
        // the prefix and keeps those that merely contain it.
        if ((e.op == sim::Op::Lookup || e.op == sim::Op::Field || e.op == sim::Op::BitFieldLookup) &&
            e.text.rfind("FMemory.", 0) != 0) {
            keys.push_back(e.text);
        }
    }
    return keys;
}

namespace {

// What the kit took from the host, waiting for each reader. The trace
// gathers only while a ScopedTrace is open, so that what no test reads does
// not pile up over a long test.
struct Readers {
    // Guards the queues and the tracing flag. Take, Trace and Forget lock it; Pull does not, and
    // must be called with it held, as a second lock by the same thread is not allowed.
    std::mutex mutex;
    std::vector<sim::Reply> replies;
    std::vector<sim::ColourSet> colour_sets;
    std::vector<sim::LogRecord> log_records;
    Record trace;
    bool tracing = false;

    void Pull() {
        for (sim::Entry& e : sim::TakeRecord()) {
            if (const auto* reply = e.As<sim::Reply>()) replies.push_back(*reply);
            if (const auto* set = e.As<sim::ColourSet>()) colour_sets.push_back(*set);
            if (const auto* log = e.As<sim::LogRecord>()) log_records.push_back(*log);
            // The move comes last because the pointers above refer into e. One entry can land both
            // in its typed queue and in the trace.
            if (tracing && sim::IsPluginCall(e.op)) trace.push_back(std::move(e));
        }
    }

    // The queue is named by a member pointer, so one body serves all four. The swap leaves that
    // queue empty and the others as Pull filled them.
    template <typename T>
    std::vector<T> Take(std::vector<T> Readers::*queue) {
        const std::lock_guard lock(mutex);
        Pull();
        std::vector<T> taken;
        taken.swap(this->*queue);
        return taken;
    }

    void Trace(bool on) {
        const std::lock_guard lock(mutex);
        if (on) {
            // Entries recorded before the start are sorted into their queues first, and the clear
            // then removes whatever an earlier trace left.
            Pull();
            trace.clear();
            tracing = true;
            sim::SetTracing(true);
        } else {
            sim::SetTracing(false);
            // Pulled while tracing is still true: clearing the flag first would drop the calls
            // recorded since the last pull.
            Pull();
            tracing = false;
        }
    }

    void Forget() {
        const std::lock_guard lock(mutex);
        replies.clear();
        colour_sets.clear();
        log_records.clear();
        trace.clear();
        tracing = false;
    }
};

Readers& TheReaders() {
    // Never deleted, so it stays usable while static objects are destroyed at exit.
    static auto* readers = new Readers;
    return *readers;
}

}  // namespace

std::vector<sim::Reply> TakeReplies() { return TheReaders().Take(&Readers::replies); }

std::vector<sim::ColourSet> TakeColourSets() { return TheReaders().Take(&Readers::colour_sets); }

std::vector<sim::LogRecord> TakeLogRecords() { return TheReaders().Take(&Readers::log_records); }

void ResetHost() {
    sim::Reset();
    TheReaders().Forget();
}

ScopedTrace::ScopedTrace() { TheReaders().Trace(true); }

// After an explicit Take this second one finds the trace empty; without one, it discards the calls
// and turns tracing off.
ScopedTrace::~ScopedTrace() { Take(); }

Record ScopedTrace::Take() {
    TheReaders().Trace(false);
    return TheReaders().Take(&Readers::trace);
}

// Should run throw, the destructor of trace still ends the tracing.
Record TraceOf(const std::function<void()>& run) {
    ScopedTrace trace;
    run();
    return trace.Take();
}

}  // namespace testing_support
