/*
 * Turns the host's record into what tests compare. The free functions filter a stretch of entries
 * they are given and leave it unchanged. Cursor supplies such stretches from its own mark, Readers
 * pairs one cursor per kind with the matching filter, and ScopedTrace brackets a run with tracing
 * and keeps only the plugin's calls.
 */
#include "harness/record.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace harness {

namespace {

// What pick finds in each entry of the op Data, in order: a pointer into the
// entry's data, or null where that entry gives nothing.
template <typename Data, typename Pick>
auto Picked(const Record& record, Pick pick) {
    // The element type is what pick's pointer points at, without const or reference, so the
    // results are copies that don't depend on the record's lifetime.
    std::vector<std::remove_cvref_t<decltype(*pick(std::declval<const Data&>()))>> picked;
    for (const auto& e : record) {
        if (const auto* data = e.As<Data>()) {
            if (const auto* value = pick(*data)) picked.push_back(*value);
        }
    }
    return picked;
}

}  // namespace

std::vector<sim::ops::Reply> Replies(const Record& record) {
    return Picked<sim::ops::Reply>(record, [](const auto& reply) { return &reply; });
}

std::vector<sim::ColourSet> ColourSets(const Record& record) {
    // An event that carries no colour set gives null and is skipped, so the result can be shorter
    // than the number of ProcessEvent entries.
    return Picked<sim::ops::ProcessEvent>(record, [](const auto& event) { return event.set ? &*event.set : nullptr; });
}

std::vector<sim::ops::LogRecord> LogRecords(const Record& record) {
    return Picked<sim::ops::LogRecord>(record, [](const auto& log) { return &log; });
}

std::vector<std::string> Faults(const Record& record) {
    return Picked<sim::ops::Fault>(record, [](const auto& fault) { return &fault.what; });
}

// Scans forward from each log record until the same sink logs again; other sinks' records and
// flushes are passed over. For sink A's record, a flush of A, a flush of B, then another record of
// A, the result is {1, 0}.
std::vector<std::size_t> FlushesAfterEach(const Record& record) {
    std::vector<std::size_t> flushes;
    for (auto it = record.begin(); it != record.end(); ++it) {
        const auto* log = it->As<sim::ops::LogRecord>();
        if (log == nullptr) continue;
        std::size_t count = 0;
        for (auto next = it + 1; next != record.end(); ++next) {
            if (const auto* later = next->As<sim::ops::LogRecord>(); later != nullptr && later->sink == log->sink)
                break;
            if (const auto* flush = next->As<sim::ops::Flush>(); flush != nullptr && flush->sink == log->sink) ++count;
        }
        flushes.push_back(count);
    }
    return flushes;
}

Record PluginCalls(const Record& record) {
    Record calls;
    std::copy_if(record.begin(), record.end(), std::back_inserter(calls),
                 [](const sim::Entry& e) { return sim::IsPluginCall(e); });
    return calls;
}

std::vector<sim::Op> Ops(const Record& record) {
    std::vector<sim::Op> ops;
    for (const auto& e : record) ops.push_back(e.op());
    return ops;
}

std::vector<sim::Op> Ops(const Record& record, std::initializer_list<sim::Op> wanted) {
    std::vector<sim::Op> ops;
    for (const auto& e : record) {
        if (std::find(wanted.begin(), wanted.end(), e.op()) != wanted.end()) ops.push_back(e.op());
    }
    return ops;
}

bool Has(const Record& record, sim::Op op) { return Count(record, op) > 0; }

std::size_t Count(const Record& record, sim::Op op) {
    return static_cast<std::size_t>(
        std::count_if(record.begin(), record.end(), [op](const sim::Entry& e) { return e.op() == op; }));
}

std::vector<std::string> GameKeys(const Record& record) {
    std::vector<std::string> keys;
    const auto keep = [&keys](const std::string& key) {
        // rfind with position 0 can match only at the start, so this is a prefix test: a key with
        // "FMemory." further in is kept.
        if (key.rfind("FMemory.", 0) != 0) keys.push_back(key);
    };
    for (const auto& e : record) {
        if (const auto* lookup = e.As<sim::ops::Lookup>()) keep(lookup->key);
        if (const auto* field = e.As<sim::ops::Field>()) keep(field->key);
        if (const auto* bit_field = e.As<sim::ops::BitFieldLookup>()) keep(bit_field->key);
    }
    return keys;
}

std::string Describe(const sim::Entry& entry) {
    // The op's number comes first, so entries of different ops get different lines even where
    // their data shows the same text.
    return std::to_string(static_cast<int>(entry.op())) +
           std::visit([](const auto& data) { return data.Show(); }, entry.data);
}

Cursor::Cursor() : mark_(sim::RecordEnd()) {}

Record Cursor::Since() const { return sim::RecordSince(mark_); }

// The mark is passed both as the start and as the place to store the new end, so consecutive calls
// return adjoining stretches without repeating an entry.
Record Cursor::Next() { return sim::RecordSince(mark_, &mark_); }

std::vector<sim::ops::Reply> Readers::Replies() { return harness::Replies(replies_.Next()); }

std::vector<sim::ColourSet> Readers::ColourSets() { return harness::ColourSets(colour_sets_.Next()); }

std::vector<sim::ops::LogRecord> Readers::LogRecords() { return harness::LogRecords(log_records_.Next()); }

// Shares its cursor with LogRecords(): whichever is called first takes the entries, and the other
// then sees only later ones.
Record Readers::LogEntries() { return log_records_.Next(); }

std::vector<std::string> Readers::Faults() { return harness::Faults(faults_.Next()); }

// from_ is constructed before this body runs, so its mark already stands at the record's end when
// tracing goes on.
ScopedTrace::ScopedTrace() { sim::SetTracing(true); }

ScopedTrace::~ScopedTrace() { sim::SetTracing(false); }

Record ScopedTrace::Take() {
    sim::SetTracing(false);
    // Next() moves the mark, so a second Take() would not return the same calls again.
    return PluginCalls(from_.Next());
}

Record TraceOf(const std::function<void()>& run) {
    // If run throws, the destructor still turns tracing off; after a normal Take() it merely does
    // so again.
    ScopedTrace trace;
    run();
    return trace.Take();
}

}  // namespace harness
