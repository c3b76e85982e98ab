// The host allocator's accounting, as tests and tools read it.
#pragma once

#include <cstdint>

#include "simhost/sim/api.h"

namespace sim {

struct AllocStats {
    std::int64_t live_blocks = 0;  // live blocks that are not the world's own
    std::int64_t live_bytes = 0;
    std::int64_t world_blocks = 0;  // live blocks the world holds (names, texts)
    std::int64_t mallocs = 0;       // every Malloc so far, the world's included
    std::int64_t frees = 0;
};
SIM_API AllocStats Allocations();

}  // namespace sim
