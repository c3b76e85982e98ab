// The process's resident memory, read one way for the tests and the bench.
#pragma once

#include <cstdint>

namespace harness {

// The resident set of this process in KiB; -1 when it cannot be read.
std::int64_t ResidentKiB();

}  // namespace harness
