#include "command/narrow_text.h"

#include <cstddef>

namespace {

constexpr std::size_t kWorkingBuffer = 128;

std::size_t NarrowInto(const FString& text, char* out) {
    std::size_t n = 0;
    for (std::int32_t i = 0; i < text.Data.ArrayNum && text.Data.Data[i] != 0; ++i) {
        const auto unit = static_cast<std::uint32_t>(text.Data.Data[i]);
        out[n++] = unit > 127 ? '?' : static_cast<char>(unit);
    }
    return n;
}

}  // namespace

std::string NarrowText(const FString& text) {
    // The count includes the terminator, so count - 1 units at the most.
    const std::size_t units = text.Data.ArrayNum > 0 ? static_cast<std::size_t>(text.Data.ArrayNum) : 0;
    if (units <= kWorkingBuffer) {
        char buffer[kWorkingBuffer];
        return std::string(buffer, NarrowInto(text, buffer));
    }
    // A longer text needs a buffer of its own size. It is taken from the host
    // allocator on purpose, like every block the command's texts use, so the
    // host accounts for it; it goes back before the result is returned.
    struct HostBuffer {
        char* data;
        ~HostBuffer() { FMemory::Free(data); }
    } buffer{static_cast<char*>(FMemory::Malloc(units))};
    return std::string(buffer.data, NarrowInto(text, buffer.data));
}
