#include "simhost/events.h"

#include <atomic>
#include <mutex>

namespace sim {
namespace {

// Recursive, so that a listener may itself cause events (a reply to a chat).
std::recursive_mutex listener_mutex;
std::function<void(const Event&)>& Listener() {
    static auto* listener = new std::function<void(const Event&)>;
    return *listener;
}
std::atomic<bool> listening{false};

}  // namespace

namespace detail {

bool Listening() { return listening.load(std::memory_order_relaxed); }

void Emit(const Event& event) {
    const std::lock_guard lock(listener_mutex);
    if (Listener()) Listener()(event);
}

}  // namespace detail

void SetEventListener(std::function<void(const Event&)> listener) {
    const std::lock_guard lock(listener_mutex);
    listening.store(static_cast<bool>(listener));
    Listener() = std::move(listener);
}

}  // namespace sim
