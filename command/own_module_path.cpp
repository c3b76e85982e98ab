// On Windows the loader's own calls; on Linux the dynamic loader's record of
// the module, made absolute, its bytes carried as they are, so that a folder
// name that is not UTF-8 still names the module the host loaded.
#include "command/own_module_path.h"

#if defined(_WIN32)
#  include <windows.h>

#  include <string>
#else
#  include <dlfcn.h>

#  include <algorithm>
#  include <climits>
#  include <cstdint>
#  include <cstdlib>
#  include <cstring>
#  include <string>
#  include <string_view>

#  include "settings/text_forms.h"
#endif

namespace {

// An address inside the module: this function's own.
const void* AddressInModule() { return reinterpret_cast<const void*>(&OwnModulePath); }

}  // namespace

#if defined(_WIN32)

namespace {

// The usual buffer, and the longest one, in units. A module's name holds at
// most 32767 units (the loader counts its bytes in 16 bits): the longest
// buffer holds twice that, so every name fits it whole with room to spare. A
// path that does not fit the usual buffer is read again into larger ones
// until it does.
constexpr DWORD kPathUnits = 260;
constexpr DWORD kLongestPath = 1 << 16;

// Reads the module's path into buffer; false when it was cut. A cut path
// fills the buffer, whatever error the system reports with it (Windows XP
// reports none), so the length alone tells.
bool ReadModulePath(HMODULE module, WIDECHAR* buffer, DWORD units) {
    return GetModuleFileNameW(module, buffer, units) < units;
}

}  // namespace

FString OwnModulePath() {
    constexpr DWORD kFromAddressUnchangedCount =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    HMODULE module = nullptr;
    GetModuleHandleExA(kFromAddressUnchangedCount, static_cast<LPCSTR>(AddressInModule()), &module);
    WIDECHAR buffer[kPathUnits] = {};
    if (ReadModulePath(module, buffer, kPathUnits)) return FString(buffer);
    for (DWORD units = kPathUnits * 2;; units *= 2) {
        if (units > kLongestPath) units = kLongestPath;
        // A string keeps a terminator after its last unit, so a path cut at
        // the longest buffer still ends (Windows XP leaves a cut path
        // without one).
        std::basic_string<WIDECHAR> larger(units, 0);
        if (ReadModulePath(module, larger.data(), units) || units == kLongestPath) return FString(larger.c_str());
    }
}

#else

namespace {

// A run of ASCII letters is taken eight bytes a step: the high bit of each.
constexpr std::uint64_t kHighBits = 0x8080808080808080;
constexpr std::size_t kStep = sizeof kHighBits;

// Whether the view starts with eight bytes each below 0x80.
bool StartsWithEightAscii(std::string_view bytes) {
    if (bytes.size() < kStep) return false;
    std::uint64_t eight = 0;
    std::memcpy(&eight, bytes.data(), kStep);
    return (eight & kHighBits) == 0;
}

// The file name's bytes as the host's text carries them (host/api_utils.h).
// No byte gives more than one unit (a four-byte sequence gives two), so the
// units fit a buffer of the bytes' length, zero after the last unit: the
// text ends at the first zero, as the host's text is read. The path is read
// at every reply and is mostly ASCII, so a run of ASCII bytes is carried
// eight at a time.
std::basic_string<WIDECHAR> FileNameUnits(std::string_view bytes) {
    std::basic_string<WIDECHAR> units;
    units.resize(bytes.size());
    WIDECHAR* out = units.data();
    while (!bytes.empty()) {
        if (StartsWithEightAscii(bytes)) {
            out = std::copy_n(bytes.data(), kStep, out);
            bytes.remove_prefix(kStep);
            continue;
        }
        const auto lead = static_cast<unsigned char>(bytes[0]);
        const std::size_t length = Utf8SequenceLength(bytes);
        if (length == 0) {
            *out++ = static_cast<WIDECHAR>(0xDC00 + lead);
            bytes.remove_prefix(1);
            continue;
        }
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(bytes[k]) & 0x3F);
        if (c < 0x10000) {
            *out++ = static_cast<WIDECHAR>(c);
        } else {
            *out++ = static_cast<WIDECHAR>(0xD800 + ((c - 0x10000) >> 10));
            *out++ = static_cast<WIDECHAR>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        bytes.remove_prefix(length);
    }
    return units;
}

}  // namespace

FString OwnModulePath() {
    Dl_info info{};
    if (dladdr(AddressInModule(), &info) == 0 || info.dli_fname == nullptr) {
        constexpr WIDECHAR kNoPath[] = {0};
        return FString(kNoPath);
    }
    char resolved[PATH_MAX];
    const char* path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    return FString(FileNameUnits(path).c_str());
}

#endif
