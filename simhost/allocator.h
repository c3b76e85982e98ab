// The host allocator's accounting, for the host's own use.
#pragma once

#include <cstdint>

namespace sim::detail {

// A tracked block; the world's own while a WorldScope is alive on this thread.
void* HostMalloc(std::uint64_t size);
// Returns a tracked block. A double free, a foreign pointer or null is a
// fault and frees nothing. Gives the size of the block freed (0 on a fault).
std::uint64_t HostFree(void* block);
// The size of the live block that starts at block, or 0 if there is none.
std::uint64_t LiveBlockSize(const void* block);

// The two functions behind the allocator keys.
void* KeyMalloc(std::uint64_t size, std::uint32_t alignment);
void KeyFree(void* block);

}  // namespace sim::detail
