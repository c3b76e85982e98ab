// Running out of memory on purpose: a replaced operator new (and new[]) that
// counts every allocation and can make one of them throw std::bad_alloc. A
// program gets it by linking the object library scalewash_allocation_failures,
// which replaces the allocation functions for the whole program (in the
// host's code as well, on Linux).
#pragma once

#include <functional>

namespace testing_support {

// How many allocations run made, none failing.
long AllocationsOf(const std::function<void()>& run);

// For each n from 0 to allocations - 1: prepare() (which may allocate), then
// run() with its allocation n, counted from 0, throwing std::bad_alloc, then
// check(n, reached), where reached tells whether run came as far as that
// allocation. Nothing fails outside run.
void SweepAllocationFailures(long allocations, const std::function<void()>& prepare, const std::function<void()>& run,
                             const std::function<void(long n, bool reached)>& check);

}  // namespace testing_support
