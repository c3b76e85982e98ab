/*
 * Keeps one process-wide list of host operations in the order they were recorded. A host function
 * asks TraceWanted first, and only then builds its texts and calls Record, which does not test the
 * switch itself. The list has a mutex, while the switch is an atomic outside it, so asking takes
 * no lock.
 */
#include "simhost/trace.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "simhost/scope.h"

namespace sim {
namespace {

std::atomic<bool> tracing{false};
std::mutex trace_mutex;
// Never freed, so recording still works while statics are destroyed. Callers hold trace_mutex.
std::vector<TraceEntry>& Entries() {
    static auto* entries = new std::vector<TraceEntry>;
    return *entries;
}

}  // namespace

namespace detail {

// Relaxed order is enough because the flag publishes no other data; the entries are guarded by
// trace_mutex.
bool TraceWanted() { return tracing.load(std::memory_order_relaxed) && !InHost(); }

void Record(Op op, std::string text, std::string detail, std::uint64_t size, const void* ptr) {
    const std::lock_guard lock(trace_mutex);
    Entries().push_back(TraceEntry{op, std::move(text), std::move(detail), size, ptr});
}

void ClearTrace() {
    const std::lock_guard lock(trace_mutex);
    Entries().clear();
}

}  // namespace detail

// Switching off keeps the entries recorded so far until they are taken or cleared.
void SetTracing(bool on) { tracing.store(on); }

std::vector<TraceEntry> TakeTrace() {
    const std::lock_guard lock(trace_mutex);
    std::vector<TraceEntry> taken;
    // The swap hands over the entries without copying them and leaves the list empty.
    taken.swap(Entries());
    return taken;
}

const char* OpName(Op op) {
    switch (op) {
        case Op::Lookup: return "Lookup";
        case Op::Field: return "Field";
        case Op::BitFieldLookup: return "BitFieldLookup";
        case Op::Malloc: return "Malloc";
        case Op::Free: return "Free";
        case Op::Call: return "Call";
        case Op::StringFromAnsi: return "StringFromAnsi";
        case Op::StringFromWide: return "StringFromWide";
        case Op::Split: return "Split";
        case Op::EosId: return "EosId";
        case Op::Register: return "Register";
        case Op::Unregister: return "Unregister";
        case Op::ManagerRequest: return "ManagerRequest";
        case Op::ManagerRelease: return "ManagerRelease";
        case Op::Message: return "Message";
        case Op::PermissionQuery: return "PermissionQuery";
        case Op::ProcessEvent: return "ProcessEvent";
        case Op::SinkDestroyed: return "SinkDestroyed";
        case Op::CurrentDir: return "CurrentDir";
        case Op::Utf8Decode: return "Utf8Decode";
        case Op::ModuleEntry: return "ModuleEntry";
    }
    return "?";
}

}  // namespace sim
