// UTF-8 as the server checks and shows it: the one place that knows its
// bytes (what a letter's lead byte says, which letters are control
// characters, what is well-formed).
#pragma once

#include <cstddef>
#include <string_view>

namespace server {

// How many bytes a letter that starts with `lead` has: 1 to 4, or 0 for a
// byte that starts no well-formed letter.
std::size_t Utf8SequenceLength(unsigned char lead);

// True when `text` is well-formed UTF-8 (a zero byte is well-formed).
bool IsWellFormedUtf8(std::string_view text);

// The control character whose letter starts at text[i] (U+0000 to U+001F,
// U+007F, U+0080 to U+009F; a C1 control is the two bytes C2 80 to C2 9F),
// or -1.
int ControlAt(std::string_view text, std::size_t i);

}  // namespace server
