// The process's resident memory, read one way for the tests and the bench.
#pragma once

#include <cstdint>

namespace testing_support {

// The resident set of this process in KiB; -1 when it cannot be read.
std::int64_t ResidentKiB();

// How many rounds a long test runs: the positive whole number in the
// environment variable, else fallback.
long RoundsFromEnvironment(const char* variable, long fallback);

}  // namespace testing_support
