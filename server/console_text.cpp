/*
 * Converts console text between encodings piece by piece and escapes what a terminal should not
 * receive raw. The converters share one scheme: Feed adds input to pending_, returns what is
 * complete and keeps a cut-off tail, and Flush empties the rest at the end of input. Printable and
 * TerminalJson both find control characters with ControlAt, but the first takes arbitrary bytes
 * and the second a finished JSON line. Tell sends its text through Printable.
 */
#include "server/console_text.h"

#include <ostream>

#include "server/utf8.h"
#include "simhost/sim/text.h"

namespace server {

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

std::u16string Utf8ToUtf16::Feed(std::string_view bytes) {
    pending_.append(bytes);
    // Where the last sequence starts: at most three continuation bytes back.
    std::size_t cut = pending_.size();
    // Looks back from the end for the last lead byte. With E2 82 at the end, the second step finds
    // E2, which needs three bytes but has two, so both wait. A complete letter leaves cut at the
    // end.
    for (std::size_t back = 1; back <= 4 && back <= pending_.size(); ++back) {
        const auto byte = static_cast<unsigned char>(pending_[pending_.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = Utf8SequenceLength(byte);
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
    // Only one unit can be waiting: D83D at the end is held back until its low half, such as DE00,
    // arrives.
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

std::u32string Utf8Letters::Feed(unsigned char byte) {
    std::u32string letters;
    if (!pending_.empty()) {
        if ((byte & 0xC0) != 0x80) {
            // Not a continuation byte: the letter begun is cut short, and
            // this byte starts anew below.
            letters += U'\uFFFD';
            pending_.clear();
        } else {
            pending_ += static_cast<char>(byte);
            if (pending_.size() < length_) return letters;
            const std::u16string units = sim::FromUtf8(pending_);
            // The round trip finds ill-formed sequences: their replacement does not encode back to
            // the same bytes. A U+FFFD that was really typed does, and passes.
            const bool whole = sim::ToUtf8(units) == pending_ && !units.empty() && units.size() <= 2;
            char32_t code = U'\uFFFD';
            if (whole && units.size() == 1) code = units[0];
            // Joins a surrogate pair: F0 9F 98 80 gives D83D DE00, and 0x10000 + (0x3D << 10) +
            // 0x200 is U+1F600.
            if (whole && units.size() == 2) code = 0x10000 + ((units[0] - 0xD800u) << 10) + (units[1] - 0xDC00u);
            letters += code;
            pending_.clear();
            return letters;
        }
    }
    // Set only when a letter starts; the calls that bring its continuation bytes compare against
    // it.
    length_ = Utf8SequenceLength(byte);
    if (length_ == 1) {
        letters += static_cast<char32_t>(byte);
    } else if (length_ == 0) {
        letters += U'\uFFFD';  // a continuation byte with no letter, or no lead byte at all
    } else {
        pending_ += static_cast<char>(byte);
    }
    return letters;
}

// One U+FFFD stands for the whole cut letter, however many of its bytes had come.
std::u32string Utf8Letters::Flush() {
    const bool cut = !pending_.empty();
    pending_.clear();
    return cut ? std::u32string(1, U'\uFFFD') : std::u32string();
}

std::string Printable(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8SequenceLength(lead);
        const std::string_view letter = text.substr(i, length == 0 ? 1 : length);
        // Only the lead byte is escaped and passed over, so the bytes after it are judged afresh:
        // E2 followed by "A" shows as \xe2A. At the end of the text substr returns fewer bytes
        // than asked for, which the size test catches.
        if (length == 0 || letter.size() < length || !IsWellFormedUtf8(letter)) {
            shown += "\\x";
            shown += kHex[lead >> 4];
            shown += kHex[lead & 0xF];
            ++i;
            continue;
        }
        if (const int control = ControlAt(letter, 0); control >= 0) {
            const auto code = static_cast<unsigned>(control);
            if (code == '\n') {
                shown += "\\n";
            } else if (code == '\r') {
                shown += "\\r";
            } else if (code == '\t') {
                shown += "\\t";
            } else {
                shown += "\\u00";
                shown += kHex[code >> 4];
                shown += kHex[code & 0xF];
            }
        } else {
            shown += letter;
        }
        i += letter.size();
    }
    return shown;
}

std::string WindowsErrorText(unsigned long code) {
    struct Meaning {
        unsigned long code;
        const char* text;
    };
    static const Meaning kMeanings[] = {
        // ERROR_MOD_NOT_FOUND: the system says "module not found" of a module that is there.
        {126, "the module or a DLL it imports was not found (a DLL missing beside it or on the path)"},
        // ERROR_PROC_NOT_FOUND
        {127, "a function the module imports is missing from the DLL that should hold it"},
        // The code of a C++ exception thrown by code MinGW's GCC built, which left the module's start.
        {0x20474343, "a C++ exception left the module's start (GCC's exception code 0x20474343)"},
    };
    // A code not in the table yields just its number. Numbers are written in decimal, so
    // 0x20474343 begins "Windows error 541541187".
    std::string text = "Windows error " + std::to_string(code);
    for (const Meaning& meaning : kMeanings) {
        if (meaning.code == code) text += std::string(": ") + meaning.text;
    }
    return text;
}

void Tell(std::ostream& out, std::string_view text) { out << "scalewash-server: " << Printable(text) << '\n'; }

std::string TerminalJson(std::string_view json) {
    static const char kHex[] = "0123456789abcdef";
    std::string safe;
    safe.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        // The JSON writer escaped the C0 controls already.
        const int control = ControlAt(json, i);
        // Also true for the negative result that means no control character, so ordinary bytes are
        // copied here.
        if (control < 0x7F) {
            safe += json[i];
            continue;
        }
        const auto code = static_cast<unsigned>(control);
        // DEL is one byte, but U+0080 to U+009F take two in UTF-8; without this step the second
        // byte would be copied after the escape.
        if (code >= 0x80) ++i;
        safe += "\\u00";
        safe += kHex[code >> 4];
        safe += kHex[code & 0xF];
    }
    return safe;
}

}  // namespace server
