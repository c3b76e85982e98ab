// Replays fuzz inputs through a fuzz target's own checks in the native build,
// without libFuzzer: the target's seed corpus and every input that once made
// it fail (fuzz/regressions/<target>/). A check that fails aborts with its
// reason, which fails the test.
//
//   fuzz_replay_<target> DIR...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/coverage_relay.h"
#include "fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Nothing to relay without libFuzzer.
namespace fuzz_support {
void BeginInput() {}
void EndInput() {}
}  // namespace fuzz_support

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!std::filesystem::is_directory(argv[i])) {
            std::fprintf(stderr, "fuzz replay: no input directory %s\n", argv[i]);
            return 2;
        }
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            // Dot files keep empty folders in git; they are no inputs.
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') inputs.push_back(entry.path());
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "fuzz replay: no inputs given\n");
        return 2;
    }
    std::sort(inputs.begin(), inputs.end());
    LLVMFuzzerInitialize(&argc, &argv);
    for (const auto& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        std::printf("replaying %s\n", path.string().c_str());
        std::fflush(stdout);
        fuzz_support::NameInput(path.string());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs replayed, all checks held\n", inputs.size());
    return 0;
}
