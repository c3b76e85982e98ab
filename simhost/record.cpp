// The host's one record of what happened, and the listener that takes each
// entry as it comes.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <vector>

#include "simhost/internal.h"
#include "simhost/sim.h"

namespace sim {
namespace {

// The entries kept, and for each Log entry among them the writing sink's
// flush count, read again when the entry is taken.
struct PendingFlushes {
    std::size_t index;
    std::shared_ptr<const detail::FlushCount> flushes;
    std::uint64_t then;
};
struct Kept {
    std::vector<Entry> entries;
    std::vector<PendingFlushes> flushes;
};

std::atomic<bool> tracing{false};
std::mutex record_mutex;
Kept& TheKept() {
    static auto* kept = new Kept;
    return *kept;
}

// Recursive, so that a listener may itself cause entries.
std::recursive_mutex listener_mutex;
std::function<void(const Entry&)>& Listener() {
    static auto* listener = new std::function<void(const Entry&)>;
    return *listener;
}
std::atomic<bool> listening{false};

// Hands the entry to the listener, or keeps it.
void Keep(Entry&& entry, std::shared_ptr<const detail::FlushCount> flushes) {
    if (listening.load(std::memory_order_relaxed)) {
        const std::lock_guard lock(listener_mutex);
        if (Listener()) {
            Listener()(entry);
            return;
        }
    }
    const std::lock_guard lock(record_mutex);
    Kept& kept = TheKept();
    if (flushes) {
        const std::uint64_t then = flushes->load();
        kept.flushes.push_back(PendingFlushes{kept.entries.size(), std::move(flushes), then});
    }
    kept.entries.push_back(std::move(entry));
}

}  // namespace

namespace detail {

bool TraceWanted() { return tracing.load(std::memory_order_relaxed) && !InHost(); }

void Record(Entry&& entry) { Keep(std::move(entry), nullptr); }

void RecordLog(Entry&& entry, std::shared_ptr<const FlushCount> flushes) { Keep(std::move(entry), std::move(flushes)); }

void ClearRecord() {
    const std::lock_guard lock(record_mutex);
    TheKept().entries.clear();
    TheKept().flushes.clear();
}

}  // namespace detail

bool IsPluginCall(Op op) { return op < Op::Chat; }

bool RecordedOnlyWhileTracing(Op op) { return op < Op::Register; }

void SetTracing(bool on) { tracing.store(on); }

std::vector<Entry> TakeRecord() {
    std::vector<Entry> entries;
    std::vector<PendingFlushes> flushes;
    {
        const std::lock_guard lock(record_mutex);
        // The entries move out and the record keeps its room, so that a
        // steady run records without growing it again after every take.
        Kept& kept = TheKept();
        entries.reserve(kept.entries.size());
        std::move(kept.entries.begin(), kept.entries.end(), std::back_inserter(entries));
        kept.entries.clear();
        flushes.swap(kept.flushes);
    }
    for (const auto& f : flushes) {
        std::get<LogRecord>(entries[f.index].what).flushes_after = f.flushes->load() - f.then;
    }
    return entries;
}

void SetRecordListener(std::function<void(const Entry&)> listener) {
    const std::lock_guard lock(listener_mutex);
    listening.store(static_cast<bool>(listener));
    Listener() = std::move(listener);
}

void Reset() {
    SetTracing(false);
    ResetWorld();
    ResetLogSinks();
    detail::ClearRecord();
    ClearFaults();
}

}  // namespace sim
