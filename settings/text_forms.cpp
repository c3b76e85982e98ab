#include "settings/text_forms.h"

namespace {

// The range of a continuation byte.
constexpr int kLowest = 0x80;
constexpr int kHighest = 0xBF;

// length, when the lead at the start of text is followed within the view by
// length - 1 continuation bytes, the first of them from low to high; else 0.
std::size_t Continued(std::string_view text, std::size_t length, int low, int high) {
    const std::string_view after_lead = text.substr(1, length - 1);
    bool first = true;
    for (const unsigned char next : after_lead) {
        if (next < (first ? low : kLowest) || next > (first ? high : kHighest)) return 0;
        first = false;
    }
    return after_lead.size() == length - 1 ? length : 0;
}

}  // namespace

// A lead reaches each test only below the bounds of the tests before it, so
// each range of leads is bounded once, from above.
std::size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    if (lead < 0xC2) return 0;  // a continuation byte, or the lead of an overlong form
    if (lead < 0xE0) return Continued(text, 2, kLowest, kHighest);
    // After E0 a second byte below A0 is an overlong form; after ED one above 9F a surrogate.
    if (lead < 0xF0) return Continued(text, 3, lead == 0xE0 ? 0xA0 : kLowest, lead == 0xED ? 0x9F : kHighest);
    // After F0 a second byte below 90 is an overlong form; after F4 one above 8F beyond U+10FFFF.
    if (lead < 0xF5) return Continued(text, 4, lead == 0xF0 ? 0x90 : kLowest, lead == 0xF4 ? 0x8F : kHighest);
    return 0;
}

bool IsWellFormedUtf8(std::string_view text) {
    while (!text.empty()) {
        const auto length = Utf8SequenceLength(text);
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
        const auto length = Utf8SequenceLength(text);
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
