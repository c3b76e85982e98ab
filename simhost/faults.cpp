/*
 * Puts faults on stderr as one line each, with control characters and ill-formed bytes escaped.
 * Fault then records the unescaped message and aborts only if SetAbortOnFault switched that on, so
 * its callers must cope with it returning. FatalFault aborts unconditionally and records nothing.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "simhost/internal.h"
#include "simhost/sim.h"

namespace sim {
namespace {

std::atomic<bool> abort_on_fault{false};

// The length of the well-formed UTF-8 letter at the start of text, or 0.
std::size_t LetterLength(std::string_view text) {
    // Reads the first byte unchecked, so text must not be empty; the loop in Printable ensures
    // that.
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07u;
    }
    if (length == 0 || text.size() < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0u) != 0x80u) return 0;
        c = (c << 6) | (next & 0x3Fu);
    }
    // Two-byte forms need no test here, as leads C0 and C1 were refused above. E0 80 80 decodes to
    // 0 and is overlong; ED A0 80 decodes to D800, a surrogate.
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

// A fault's text can hold a plugin's command text or a module's file name.
std::string detail::Printable(std::string_view text) {
    std::string shown;
    char escape[8];
    while (!text.empty()) {
        const std::size_t length = LetterLength(text);
        const auto lead = static_cast<unsigned char>(text[0]);
        unsigned control = 0x100;  // none
        if (length == 1 && (lead < 0x20 || lead == 0x7F)) control = lead;
        if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0)
            control = static_cast<unsigned char>(text[1]);
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02X", lead);
            shown += escape;
            // Only one byte is dropped, so a good letter after a broken lead survives: E2 41 gives
            // \xE2A.
            text.remove_prefix(1);
            continue;
        }
        if (control != 0x100) {
            std::snprintf(escape, sizeof escape, "\\u%04x", control);
            shown += escape;
        } else {
            shown.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return shown;
}

namespace {

void Report(const std::string& message) {
    std::fprintf(stderr, "simhost fault: %s\n", detail::Printable(message).c_str());
    // Flushed because abort, which may follow, need not flush streams.
    std::fflush(stderr);
}

}  // namespace

namespace detail {

void Fault(std::string message) {
    // Must come before the message is moved into the record.
    Report(message);
    Record(ops::Fault{std::move(message)});
    if (abort_on_fault.load()) std::abort();
}

void FatalFault(std::string message) {
    Report(message);
    std::abort();
}

}  // namespace detail

void SetAbortOnFault(bool on) { abort_on_fault.store(on); }

}  // namespace sim
