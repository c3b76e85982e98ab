#include "server/console_text.h"

#include "simhost/sim/text.h"

namespace server {

namespace {

// How many bytes a sequence that starts with `lead` has (0: not a lead byte).
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

std::u16string Utf8ToUtf16::Feed(std::string_view bytes) {
    pending_.append(bytes);
    // Where the last sequence starts: at most three continuation bytes back.
    std::size_t cut = pending_.size();
    for (std::size_t back = 1; back <= 4 && back <= pending_.size(); ++back) {
        const auto byte = static_cast<unsigned char>(pending_[pending_.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = SequenceLength(byte);
        if (length > back) cut = pending_.size() - back;  // the letter goes on in the next piece
        break;
    }
    std::u16string units = sim::FromUtf8(pending_.substr(0, cut));
    pending_.erase(0, cut);
    return units;
}

std::u16string Utf8ToUtf16::Flush() {
    std::u16string units = sim::FromUtf8(pending_);
    pending_.clear();
    return units;
}

std::string Utf16ToUtf8::Feed(std::u16string_view units) {
    pending_.append(units);
    std::size_t cut = pending_.size();
    if (cut > 0 && IsHighSurrogate(pending_.back())) --cut;
    std::string text = sim::ToUtf8(pending_.substr(0, cut));
    pending_.erase(0, cut);
    return text;
}

std::string Utf16ToUtf8::Flush() {
    std::string text = sim::ToUtf8(pending_);
    pending_.clear();
    return text;
}

}  // namespace server
