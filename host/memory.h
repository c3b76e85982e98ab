// The host allocator: the game's memory functions, reached by name lookup at
// every use. All storage of FString and TArray values comes from here.
#pragma once

#include <cstdint>

#include "host/lookup.h"

namespace FMemory {

inline constexpr const char kMallocKey[] = "FMemory.Malloc(unsigned__int64,unsignedint)";
inline constexpr const char kFreeKey[] = "FMemory.Free(void*)";

// A block of size bytes; the alignment 0, the default here, asks for the
// host's default alignment.
inline void* Malloc(std::uint64_t size, std::uint32_t alignment = 0) {
    using Function = void* (*)(std::uint64_t, std::uint32_t);
    return reinterpret_cast<Function>(GetAddress(kMallocKey))(size, alignment);
}

// Returns block to the host; never called with a null pointer.
inline void Free(void* block) {
    using Function = void (*)(void*);
    reinterpret_cast<Function>(GetAddress(kFreeKey))(block);
}

}  // namespace FMemory
