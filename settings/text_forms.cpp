#include "settings/text_forms.h"

std::size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
        if (lead == 0xED) high = 0x9F;  // the surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong below U+10000
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

bool IsWellFormedUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

namespace {

// Whether the well-formed character is a control character: C0 and DEL are
// one byte; C1 (U+0080 to U+009F) is C2 80 to C2 9F.
bool IsControl(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
    return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

// The bytes written out, each as "\x" and two hexadecimal digits.
void AppendWrittenOut(std::string_view bytes, std::string& shown) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    for (const unsigned char value : bytes) {
        shown += "\\x";
        shown += kHex[value >> 4];
        shown += kHex[value & 0xF];
    }
}

}  // namespace

std::string ShownText(std::string_view text) {
    std::string shown;
    while (!text.empty()) {
        // A byte of no well-formed sequence is written out alone.
        const std::size_t length = Utf8SequenceLength(text);
        const std::string_view character = text.substr(0, length == 0 ? 1 : length);
        if (length != 0 && !IsControl(character)) {
            shown.append(character);
        } else {
            AppendWrittenOut(character, shown);
        }
        text.remove_prefix(character.size());
    }
    return shown;
}

namespace {

// The prefix of the long form, and that of a device path.
constexpr std::u16string_view kLongPrefix = u"\\\\?\\";
constexpr std::u16string_view kDevicePrefix = u"\\\\.\\";

}  // namespace

std::u16string LongPathForm(std::u16string_view full_path) {
    constexpr std::size_t kClassicLimit = 260;  // MAX_PATH, the terminator included
    // The long form takes no other separator and no "." or "..": the path
    // must be full already.
    std::u16string path(full_path);
    for (char16_t& unit : path) {
        if (unit == u'/') unit = u'\\';
    }
    if (path.starts_with(kLongPrefix)) return path;
    if (path.size() < kClassicLimit) return std::u16string(full_path);
    if (path.starts_with(kDevicePrefix)) return std::u16string(kLongPrefix) + path.substr(kDevicePrefix.size());
    if (path.starts_with(u"\\\\")) return u"\\\\?\\UNC\\" + path.substr(2);
    return std::u16string(kLongPrefix) + path;
}
