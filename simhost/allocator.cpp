// Every block is tracked. Freed blocks wait in a quarantine before they go
// back to the C library, so a double free right after a free is still told
// apart from a free of a pointer the host never gave, and a use after free
// reads the fill pattern rather than a new block's contents. The quarantine
// is a fixed ring: once full, each free makes one record and drops one, so a
// program that counts its own allocations sees every command balanced.
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include <fmt/format.h>

#include "simhost/internal.h"
#include "simhost/sim.h"

namespace sim {
namespace {

constexpr unsigned char kFreshFill = 0xCD;
constexpr unsigned char kFreedFill = 0xDD;
constexpr std::size_t kQuarantineBlocks = 4096;

struct Block {
    std::uint64_t size;
    bool world;
};

struct Heap {
    std::mutex mutex;
    std::unordered_map<void*, Block> live;
    std::unordered_map<void*, std::uint64_t> quarantined;
    std::array<void*, kQuarantineBlocks> quarantine_order{};  // null where never used
    std::size_t quarantine_next = 0;                          // the oldest once full
    AllocStats stats;
};

Heap& TheHeap() {
    static auto* heap = new Heap;
    return *heap;
}

}  // namespace

namespace detail {

void* HostMalloc(std::uint64_t size) {
    void* block = std::malloc(size == 0 ? 1 : static_cast<std::size_t>(size));
    if (block == nullptr) FatalFault(fmt::format("host allocator out of memory for {} bytes", size));
    std::memset(block, kFreshFill, size == 0 ? 1 : static_cast<std::size_t>(size));
    const bool world = InWorld();
    Heap& heap = TheHeap();
    const std::lock_guard lock(heap.mutex);
    heap.live[block] = Block{size, world};
    ++heap.stats.mallocs;
    if (world) {
        ++heap.stats.world_blocks;
    } else {
        ++heap.stats.live_blocks;
        heap.stats.live_bytes += static_cast<std::int64_t>(size);
    }
    return block;
}

std::uint64_t HostFree(void* block) {
    if (block == nullptr) {
        Fault("free of a null pointer");
        return 0;
    }
    Heap& heap = TheHeap();
    std::string fault;
    std::uint64_t size = 0;
    void* evicted = nullptr;
    void* freed_at_once = nullptr;
    {
        const std::lock_guard lock(heap.mutex);
        const auto it = heap.live.find(block);
        if (it == heap.live.end()) {
            fault = heap.quarantined.count(block) != 0
                        ? fmt::format("double free of {}", block)
                        : fmt::format("free of {}, a pointer the host allocator never gave", block);
        } else {
            size = it->second.size;
            ++heap.stats.frees;
            if (it->second.world) {
                --heap.stats.world_blocks;
            } else {
                --heap.stats.live_blocks;
                heap.stats.live_bytes -= static_cast<std::int64_t>(size);
            }
            heap.live.erase(it);
            std::memset(block, kFreedFill, size == 0 ? 1 : static_cast<std::size_t>(size));
            // The oldest block in the quarantine goes back to the C library.
            evicted = heap.quarantine_order[heap.quarantine_next];
            if (evicted != nullptr) heap.quarantined.erase(evicted);
            heap.quarantine_order[heap.quarantine_next] = nullptr;
            // A free never throws, as no allocator's does: when the
            // quarantine's own bookkeeping cannot get memory, the block goes
            // back at once instead.
            try {
                heap.quarantined[block] = size;
                heap.quarantine_order[heap.quarantine_next] = block;
                heap.quarantine_next = (heap.quarantine_next + 1) % kQuarantineBlocks;
            } catch (const std::bad_alloc&) {
                freed_at_once = block;
            }
        }
    }
    if (!fault.empty()) {
        Fault(std::move(fault));
        return 0;
    }
    std::free(evicted);
    std::free(freed_at_once);
    return size;
}

std::uint64_t LiveBlockSize(const void* block) {
    Heap& heap = TheHeap();
    const std::lock_guard lock(heap.mutex);
    const auto it = heap.live.find(const_cast<void*>(block));
    return it == heap.live.end() ? 0 : it->second.size;
}

void* KeyMalloc(std::uint64_t size, std::uint32_t alignment) {
    CheckCallWhileEnding("FMemory.Malloc", __builtin_return_address(0));
    if (alignment != 0) Fault(fmt::format("Malloc of {} bytes asked for alignment {}, not 0", size, alignment));
    void* block = HostMalloc(size);
    if (TraceWanted()) Record(ops::Malloc{size, block});
    return block;
}

void KeyFree(void* block) {
    CheckCallWhileEnding("FMemory.Free", __builtin_return_address(0));
    const bool traced = TraceWanted();
    const std::uint64_t size = HostFree(block);
    if (traced) Record(ops::Free{size, block});
}

}  // namespace detail

AllocStats Allocations() {
    Heap& heap = TheHeap();
    const std::lock_guard lock(heap.mutex);
    return heap.stats;
}

}  // namespace sim
