/*
 * Replaces the global allocation functions so that new and new[] share one counter and one
 * countdown, with malloc and free underneath. The sweep arms the countdown just before each run
 * and disarms it right after, so prepare and check can allocate freely.
 */
#include "tests/support/allocation_failures.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// -1: never fail; otherwise the number of allocations still allowed.
std::atomic<long> g_allowed{-1};
std::atomic<long> g_count{0};

void* Allocate(std::size_t size) {
    ++g_count;
    long allowed = g_allowed.load();
    // With 2 allowed, two allocations lower it to 1 and 0; the third stores -1 and throws, so
    // later ones succeed again. A failed exchange reloads the value and retries.
    while (allowed >= 0) {
        if (g_allowed.compare_exchange_weak(allowed, allowed - 1)) {
            if (allowed == 0) throw std::bad_alloc();
            break;
        }
    }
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

namespace testing_support {

long AllocationsOf(const std::function<void()>& run) {
    const long before = g_count.load();
    run();
    return g_count.load() - before;
}

void SweepAllocationFailures(long allocations, const std::function<void()>& prepare, const std::function<void()>& run,
                             const std::function<void(long n, bool reached)>& check) {
    for (long n = 0; n < allocations; ++n) {
        if (prepare) prepare();
        g_allowed.store(n);
        run();
        // Negative means the throwing allocation already disarmed the countdown; run must catch
        // that exception itself, or check is skipped.
        const bool reached = g_allowed.exchange(-1) < 0;
        check(n, reached);
    }
}

}  // namespace testing_support
