// The UTF-8 and path forms of text that the settings and the replies share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 sequence at the start of text: 1 to 4,
// or 0 when it starts with none (a stray or missing continuation byte, an
// overlong form, a surrogate, anything above U+10FFFF, or no byte at all).
std::size_t Utf8SequenceLength(std::string_view text);

// Whether text is well-formed UTF-8: a sequence of such sequences.
bool IsWellFormedUtf8(std::string_view text);

// The text as a line for the operator: each well-formed UTF-8 character as
// it is, but a control character (U+0000 to U+001F, U+007F to U+009F) and
// each byte of no well-formed sequence as "\xNN", its bytes in hexadecimal.
std::string ShownText(std::string_view text);

// A full Windows path as a process that is not long-path aware can open it:
// unchanged when it fits the classic limit (fewer than 260 units); otherwise
// in its long form, "\\?\" before it ("\\?\UNC\" in place of the "\\" of
// a network path, "\\?\" in place of the "\\.\" of a device path) and
// every "/" a "\". A path in the long form already, whatever its length,
// keeps its prefix and has every "/" made a "\": Windows takes that form
// literally, so a "/" in it would name no file.
std::u16string LongPathForm(std::u16string_view full_path);
