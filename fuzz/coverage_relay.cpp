#include "fuzz/coverage_relay.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// libFuzzer's registration entries.
extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);
extern "C" void __sanitizer_cov_pcs_init(const std::uintptr_t* begin, const std::uintptr_t* end);

namespace {

// One per module path; never freed, since libFuzzer holds the copies to the end.
struct Slot {
    std::string path;
    std::size_t size = 0;
    std::uint8_t* copy = nullptr;  // registered with libFuzzer
    std::uint8_t* live = nullptr;  // the loaded module's counters, or null
    bool pcs_registered = false;
};

std::vector<Slot*>& Slots() {
    static auto* slots = new std::vector<Slot*>;
    return *slots;
}

Slot* FindSlot(const char* path) {
    for (Slot* slot : Slots()) {
        if (slot->path == path) return slot;
    }
    return nullptr;
}

// libFuzzer's counters saturate at 255. Runs after every input over every
// counter of the module, most of them zero: eight at a time, skipping zeros,
// and without ASan's checks (the bounds are the module's own section).
__attribute__((no_sanitize("address"))) void Fold(Slot& slot) {
    std::size_t i = 0;
    for (; i + 8 <= slot.size; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, slot.live + i, 8);
        if (word == 0) continue;
        for (std::size_t j = i; j < i + 8; ++j) {
            const unsigned sum = unsigned{slot.copy[j]} + unsigned{slot.live[j]};
            slot.copy[j] = static_cast<std::uint8_t>(sum > 255 ? 255 : sum);
        }
        std::memset(slot.live + i, 0, 8);
    }
    for (; i < slot.size; ++i) {
        const unsigned sum = unsigned{slot.copy[i]} + unsigned{slot.live[i]};
        slot.copy[i] = static_cast<std::uint8_t>(sum > 255 ? 255 : sum);
        slot.live[i] = 0;
    }
}

}  // namespace

// Called by module_coverage.cpp inside each module; found with dlsym, so the
// fuzzer programs are linked with their symbols exported.
extern "C" __attribute__((visibility("default"))) void ScalewashCoverageAttach(std::uint8_t* begin, std::uint8_t* end,
                                                                               const char* path) {
    const auto size = static_cast<std::size_t>(end - begin);
    Slot* slot = FindSlot(path);
    if (slot == nullptr) {
        slot = new Slot{path, size, new std::uint8_t[size](), nullptr, false};
        Slots().push_back(slot);
        __sanitizer_cov_8bit_counters_init(slot->copy, slot->copy + size);
    } else if (slot->size != size) {
        std::fprintf(stderr, "coverage relay: %s changed its counter count from %zu to %zu\n", path, slot->size, size);
        std::abort();
    }
    slot->live = begin;
}

// The module's PC table, copied once: its addresses are only read for reports.
extern "C" __attribute__((visibility("default"))) void ScalewashCoveragePcs(const std::uintptr_t* begin,
                                                                            const std::uintptr_t* end,
                                                                            const char* path) {
    Slot* slot = FindSlot(path);
    if (slot == nullptr || slot->pcs_registered) return;
    const auto count = static_cast<std::size_t>(end - begin);
    auto* copy = new std::uintptr_t[count];
    std::memcpy(copy, begin, count * sizeof(std::uintptr_t));
    slot->pcs_registered = true;
    __sanitizer_cov_pcs_init(copy, copy + count);
}

extern "C" __attribute__((visibility("default"))) void ScalewashCoverageDetach(std::uint8_t* begin) {
    for (Slot* slot : Slots()) {
        if (slot->live == begin) {
            Fold(*slot);
            slot->live = nullptr;
        }
    }
}

namespace fuzz_support {

void BeginInput() {
    for (Slot* slot : Slots()) {
        if (slot->live != nullptr) std::memset(slot->live, 0, slot->size);
    }
}

void EndInput() {
    for (Slot* slot : Slots()) {
        if (slot->live != nullptr) Fold(*slot);
    }
}

}  // namespace fuzz_support
