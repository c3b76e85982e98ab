// libFuzzer's own mutations, after which most new inputs take the settings
// and the Permissions bit that are loaded now: the parent of a new input is
// any input of the corpus, so without this nearly every input would reload
// the plugin. One new input in kKeepOneIn keeps the bits the mutation gave,
// so every setting is still reached; any input (a seed, a finding, another
// job's) still runs exactly as its bytes say.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/chat_lines_fuzzer.h"
#include "simhost/sim.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {
constexpr unsigned kKeepOneIn = 64;
}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, max_size);
    const int settings = chat_lines::LoadedSettings();
    if (seed % kKeepOneIn == 0 || settings < 0) return size;
    // Missing bytes read as zero, so padding to two bytes changes nothing.
    if (size < 2) {
        if (max_size < 2) return size;
        std::memset(data + size, 0, 2 - size);
        size = 2;
    }
    data[0] = static_cast<std::uint8_t>((data[0] & ~chat_lines::kSettingsBits) | settings);
    const bool permissions = sim::PermissionsModulePresent();
    data[1] = static_cast<std::uint8_t>((data[1] & ~chat_lines::kPermissionsBit) |
                                        (permissions ? chat_lines::kPermissionsBit : 0));
    return size;
}
