/*
 * Replaces the global allocation functions with malloc and free behind a shared countdown that
 * decides which allocation throws. A sweep arms the countdown just before each run and disarms it
 * right after, so preparing and checking can allocate freely. The state is atomic and shared by
 * all threads, so an allocation on another thread during a run also moves the countdown.
 */
#include "tests/plugin/allocation_failures.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// -1: never fail; otherwise the number of allocations still allowed. In the
// repeat mode it stays at 0 once it gets there, so every later one fails.
std::atomic<long> g_allowed{-1};
std::atomic<bool> g_repeat{false};
// Counts attempts, failed ones included, and is never reset, so callers take differences.
std::atomic<long> g_count{0};
std::atomic<long> g_failed{0};

void* Allocate(std::size_t size) {
    ++g_count;
    long allowed = g_allowed.load();
    while (allowed >= 0) {
        if (allowed == 0 && g_repeat.load()) {
            ++g_failed;
            throw std::bad_alloc();
        }
        // With 2 allowed, two allocations take it to 1 and 0, and the third takes it to -1 and
        // throws; at -1 later ones succeed. A lost race reloads allowed and tries again.
        if (g_allowed.compare_exchange_weak(allowed, allowed - 1)) {
            if (allowed == 0) {
                ++g_failed;
                throw std::bad_alloc();
            }
            break;
        }
    }
    // malloc(0) may return null, which would look like exhausted memory here.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace allocation_failures {

const char* NameOf(FailureMode mode) {
    return mode == FailureMode::OnlyNth ? "only the Nth allocation fails"
                                        : "the Nth allocation and every later one fail";
}

long AllocationsOf(const std::function<void()>& run) {
    const long before = g_count.load();
    run();
    return g_count.load() - before;
}

void SweepAllocationFailures(long allocations, FailureMode mode, const std::function<void()>& prepare,
                             const std::function<void()>& run, const std::function<void(long n, bool reached)>& check) {
    SweepAllocationFailures(0, allocations, mode, prepare, run, check);
}

void SweepAllocationFailures(long first, long allocations, FailureMode mode, const std::function<void()>& prepare,
                             const std::function<void()>& run, const std::function<void(long n, bool reached)>& check) {
    for (long n = first; n < allocations; ++n) {
        if (prepare) prepare();
        g_failed.store(0);
        g_repeat.store(mode == FailureMode::NthAndAfter);
        // Armed last, once the mode is set, so no allocation counts down under the previous mode.
        g_allowed.store(n);
        // run must catch the bad_alloc itself: an exception leaving it would skip the disarming
        // below.
        run();
        g_allowed.store(-1);
        g_repeat.store(false);
        check(n, g_failed.load() > 0);
    }
}

}  // namespace allocation_failures
