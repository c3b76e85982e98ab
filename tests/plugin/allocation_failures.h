// Running out of memory on purpose: a replaced operator new (and new[]) that
// counts every allocation and can make them throw std::bad_alloc. A program
// gets it by compiling allocation_failures.cpp among its own sources, which
// replaces the allocation functions for the whole program (in the host's code
// as well, on Linux).
#pragma once

#include <functional>

namespace allocation_failures {

// Which allocations of a run fail once the one a sweep names is reached.
enum class FailureMode {
    OnlyNth,      // that one alone: every later allocation succeeds
    NthAndAfter,  // that one and every one after it until run returns, so the
                  // error paths that allocate themselves run out of memory too
};

inline constexpr FailureMode kFailureModes[] = {FailureMode::OnlyNth, FailureMode::NthAndAfter};

// "only the Nth" or "the Nth and after", for a trace.
const char* NameOf(FailureMode mode);

// How many allocations run made, none failing.
long AllocationsOf(const std::function<void()>& run);

// For each n from 0 to allocations - 1: prepare() (which may allocate), then
// run() with its allocation n, counted from 0, throwing std::bad_alloc (and,
// in the NthAndAfter mode, every allocation after it too), then check(n,
// reached), where reached tells whether run came as far as that allocation.
// Nothing fails outside run.
void SweepAllocationFailures(long allocations, FailureMode mode, const std::function<void()>& prepare,
                             const std::function<void()>& run, const std::function<void(long n, bool reached)>& check);
// The same for each n from first to allocations - 1 only.
void SweepAllocationFailures(long first, long allocations, FailureMode mode, const std::function<void()>& prepare,
                             const std::function<void()>& run, const std::function<void(long n, bool reached)>& check);

}  // namespace allocation_failures
