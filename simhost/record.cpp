// The host's one record of what happened, and the listener that takes each
// entry as it comes.
#include <atomic>
#include <mutex>
#include <vector>

#include "simhost/internal.h"
#include "simhost/sim.h"

namespace sim {
namespace {

struct Kept {
    Entry entry;
    std::shared_ptr<const detail::FlushCount> flushes;  // Log: the writing sink's count
    std::uint64_t flushes_then = 0;
};

std::atomic<bool> tracing{false};
std::mutex record_mutex;
std::vector<Kept>& Kept_() {
    static auto* kept = new std::vector<Kept>;
    return *kept;
}

// Recursive, so that a listener may itself cause entries.
std::recursive_mutex listener_mutex;
std::function<void(const Entry&)>& Listener() {
    static auto* listener = new std::function<void(const Entry&)>;
    return *listener;
}
std::atomic<bool> listening{false};

void Keep(Kept kept) {
    if (listening.load(std::memory_order_relaxed)) {
        const std::lock_guard lock(listener_mutex);
        if (Listener()) {
            Listener()(kept.entry);
            return;
        }
    }
    const std::lock_guard lock(record_mutex);
    Kept_().push_back(std::move(kept));
}

}  // namespace

namespace detail {

bool TraceWanted() { return tracing.load(std::memory_order_relaxed) && !InHost(); }

void Record(Entry entry) { Keep(Kept{std::move(entry), nullptr, 0}); }

void RecordLog(Entry entry, std::shared_ptr<const FlushCount> flushes) {
    const std::uint64_t then = flushes->load();
    Keep(Kept{std::move(entry), std::move(flushes), then});
}

void ClearRecord() {
    const std::lock_guard lock(record_mutex);
    Kept_().clear();
}

}  // namespace detail

bool IsPluginCall(Op op) { return op < Op::Chat; }

bool RecordedOnlyWhileTracing(Op op) { return op < Op::Register; }

void SetTracing(bool on) { tracing.store(on); }

std::vector<Entry> TakeRecord() {
    std::vector<Kept> kept;
    {
        const std::lock_guard lock(record_mutex);
        kept.swap(Kept_());
    }
    std::vector<Entry> entries;
    entries.reserve(kept.size());
    for (auto& k : kept) {
        if (k.flushes) std::get<LogRecord>(k.entry.what).flushes_after = k.flushes->load() - k.flushes_then;
        entries.push_back(std::move(k.entry));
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
