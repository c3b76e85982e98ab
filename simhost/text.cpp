// The host's own handling of FString values and of text encodings.
#include <fmt/format.h>

#include "simhost/internal.h"
#include "simhost/sim.h"

namespace sim {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The range of c picks the length: the first byte carries the length mark and the top bits, each
// later byte 0x80 plus six more bits. U+20AC takes the three-byte branch and gives E2 82 AC.
// Surrogate values are not caught here, so ToUtf8 replaces lone ones before calling.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

namespace detail {

// The scope marks the allocation as the host's own work, so it leaves no Malloc in the trace.
FString MakeFStringExact(std::u16string_view units) {
    const HostScope scope;
    FString text;
    if (units.empty()) return text;
    auto* data = static_cast<WIDECHAR*>(HostMalloc(units.size() * sizeof(WIDECHAR)));
    for (std::size_t i = 0; i < units.size(); ++i) data[i] = static_cast<WIDECHAR>(units[i]);
    text.Data.Data = data;
    // Count and capacity are both the number of units given, with no spare room.
    text.Data.ArrayNum = static_cast<std::int32_t>(units.size());
    text.Data.ArrayMax = text.Data.ArrayNum;
    return text;
}

// The terminator is part of the count: "Rex" gives count 4. Empty text returns early and gets
// count 0, not a lone terminator with count 1.
FString MakeFString(std::u16string_view units) {
    if (units.empty()) return FString();
    std::u16string terminated(units);
    terminated.push_back(u'\0');
    return MakeFStringExact(terminated);
}

void ReleaseFString(FString& text) {
    const HostScope scope;
    text.Data.Release();
}

// Stops at the count or at the first zero, whichever comes first, so storage without a terminator
// is not read past its count, and a count of 0 never touches the data pointer.
std::u16string UnitsOf(const FString& text) {
    std::u16string units;
    for (std::int32_t i = 0; i < text.Data.ArrayNum && text.Data.Data[i] != 0; ++i) {
        units.push_back(static_cast<char16_t>(text.Data.Data[i]));
    }
    return units;
}

// There is no count to stop at, so the text must end with a zero unit. Null reads as empty text.
std::u16string UnitsOf(const WIDECHAR* text) {
    std::u16string units;
    for (; text != nullptr && *text != 0; ++text) units.push_back(static_cast<char16_t>(*text));
    return units;
}

// The order of the tests matters: the count is known to be in range before it is multiplied into a
// byte size, and the block is known to cover the count before its last unit is read.
bool CheckText(const FString& text, const char* where) {
    const auto& a = text.Data;
    if (a.ArrayNum < 0 || a.ArrayNum > a.ArrayMax) {
        Fault(fmt::format("{}: FString with count {} and capacity {}", where, a.ArrayNum, a.ArrayMax));
        return false;
    }
    if (a.ArrayNum == 0) return true;
    const std::uint64_t bytes = LiveBlockSize(a.Data);
    if (bytes < static_cast<std::uint64_t>(a.ArrayNum) * sizeof(WIDECHAR)) {
        Fault(fmt::format("{}: FString storage {} of {} units is no live host block of that size", where,
                          static_cast<const void*>(a.Data), a.ArrayNum));
        return false;
    }
    if (a.Data[a.ArrayNum - 1] != 0) {
        Fault(fmt::format("{}: FString of count {} does not end with a zero unit", where, a.ArrayNum));
        return false;
    }
    return true;
}

// Each byte is its own code point. The cast to unsigned keeps 0xE9 as U+00E9, written C3 A9, where
// a signed char would turn into a huge value.
std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    for (const char byte : bytes) AppendUtf8(out, static_cast<unsigned char>(byte));
    return out;
}

}  // namespace detail

std::string ToUtf8(const std::u16string& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        // A high half counts as a pair only when a low half follows; the bound is tested before
        // the next unit is read. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            // A half without its partner becomes U+FFFD, so such text does not survive a round
            // trip through UTF-8.
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

namespace detail {

// Outside Windows a lone unit from DC80 to DCFF stands for one raw byte, so DCE9 is written as the
// byte E9; everything else is written as UTF-8.
std::string FileNameOf(const std::u16string& units) {
#if defined(_WIN32)
    return ToUtf8(units);
#else
    std::string out;
    std::u16string run;  // the units between two escaped bytes
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        // A low half right after a high one belongs to a pair: D83D DC80 is U+1F480 and must stay
        // whole in the run, not become the byte 80.
        const bool after_high = i > 0 && units[i - 1] >= 0xD800 && units[i - 1] < 0xDC00;
        if (u >= 0xDC80 && u <= 0xDCFF && !after_high) {
            // The pending run goes out first, to keep the bytes in the order of the units.
            out += ToUtf8(run);
            run.clear();
            out += static_cast<char>(u - 0xDC00);
        } else {
            run.push_back(u);
        }
    }
    return out + ToUtf8(run);
#endif
}

}  // namespace detail

// Ill-formed sequences each become U+FFFD.
std::u16string FromUtf8(const std::string& text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t c = 0;
        // The smallest code point that needs this length. It exposes overlong forms: C0 AF decodes
        // to 0x2F, below 0x80, and is replaced.
        char32_t min = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07, min = 0x10000;
        } else {
            out.push_back(static_cast<char16_t>(kReplacement));
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        for (int k = 0; k < extra; ++k, ++j) {
            // The byte that breaks a sequence is not consumed, so E2 82 41 gives one U+FFFD and
            // then "A".
            if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) break;
            c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
        }
        // Cut short, overlong, beyond Unicode or a surrogate: ED A0 80 decodes to D800 and becomes
        // a single U+FFFD for its three bytes.
        if (j - i - 1 != static_cast<std::size_t>(extra) || c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            out.push_back(static_cast<char16_t>(kReplacement));
            i = j > i + 1 ? j : i + 1;
            continue;
        }
        // The reverse of the pairing in ToUtf8: U+1F600 less 0x10000 is 0xF600, which splits into
        // D83D and DE00.
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i = j;
    }
    return out;
}

}  // namespace sim
