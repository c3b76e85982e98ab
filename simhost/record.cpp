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

// The entries kept, and the number of the first of them.
struct Kept {
    std::vector<Entry> entries;
    std::uint64_t first = 0;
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

}  // namespace

namespace detail {

bool TraceWanted() { return tracing.load(std::memory_order_relaxed) && !InHost(); }

// Hands the entry to the listener, or keeps it.
void Record(Entry&& entry) {
    if (listening.load(std::memory_order_relaxed)) {
        const std::lock_guard lock(listener_mutex);
        if (Listener()) {
            Listener()(entry);
            return;
        }
    }
    const std::lock_guard lock(record_mutex);
    TheKept().entries.push_back(std::move(entry));
}

}  // namespace detail

void SetTracing(bool on) { tracing.store(on); }

RecordMark RecordEnd() {
    const std::lock_guard lock(record_mutex);
    return RecordMark{TheKept().first + TheKept().entries.size()};
}

std::vector<Entry> RecordSince(RecordMark from, RecordMark* end) {
    const std::lock_guard lock(record_mutex);
    const Kept& kept = TheKept();
    const std::uint64_t last = kept.first + kept.entries.size();
    const std::uint64_t start = std::clamp(from.serial, kept.first, last);
    if (end != nullptr) *end = RecordMark{std::max(last, from.serial)};
    return std::vector<Entry>(kept.entries.begin() + static_cast<std::ptrdiff_t>(start - kept.first),
                              kept.entries.end());
}

void ClearRecord() {
    const std::lock_guard lock(record_mutex);
    Kept& kept = TheKept();
    kept.first += kept.entries.size();
    // The record keeps its room, so that a steady run that clears as it goes
    // records without growing it again.
    kept.entries.clear();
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
    ClearRecord();
}

}  // namespace sim
