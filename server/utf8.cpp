#include "server/utf8.h"

#include <string>

#include "simhost/sim/text.h"

namespace server {

std::size_t Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool IsWellFormedUtf8(std::string_view text) {
    // The stand-in's decoder turns every ill-formed sequence into U+FFFD, so
    // the text is well-formed exactly when it comes back unchanged.
    const std::string bytes(text);
    return sim::ToUtf8(sim::FromUtf8(bytes)) == bytes;
}

int ControlAt(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return byte;
    if (byte == 0xc2 && i + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (next >= 0x80 && next <= 0x9f) return next;
    }
    return -1;
}

}  // namespace server
