// Opening config.json by the path text the host's directory gives.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 sequence at the start of text: 1 to 4,
// or 0 when it starts with none (a stray or missing continuation byte, an
// overlong form, a surrogate, anything above U+10FFFF, or no byte at all).
std::size_t Utf8SequenceLength(std::string_view text);

// Whether text is well-formed UTF-8: a sequence of such sequences.
bool IsWellFormedUtf8(std::string_view text);

// A full Windows path as a process that is not long-path aware can open it:
// unchanged when it fits the classic limit (fewer than 260 units); otherwise
// in its long form, "\\?\" before it ("\\?\UNC\" in place of the "\\" of
// a network path, "\\?\" in place of the "\\.\" of a device path) and
// every "/" a "\". A path in the long form already, whatever its length,
// keeps its prefix and has every "/" made a "\": Windows takes that form
// literally, so a "/" in it would name no file.
std::u16string LongPathForm(std::u16string_view full_path);

// The text as a line for the operator: each well-formed UTF-8 character as
// it is, but a control character (U+0000 to U+001F, U+007F to U+009F) and
// each byte of no well-formed sequence as "\xNN", its bytes in hexadecimal.
std::string ShownText(std::string_view text);

// Opens the file at path for reading, when it is a regular file, and gives
// its full path as ShownText shows it: the file opened, or, when none could
// be, the one looked for. On Linux the path is its bytes. On Windows the
// text is read as UTF-8 (when it is UTF-8) and in the system's code page,
// and the file is opened by its full path in the form LongPathForm gives:
// when one reading names the folder this module was loaded from, that
// reading alone is taken (a file missing there is missing, whatever the
// other names); when neither does, the first that names a regular file,
// UTF-8 first, and the path looked for is the first reading's. A path that
// cannot be read either way, a directory, a FIFO or a device leaves file
// closed; nothing is thrown but the platform's allocation error.
std::string OpenSettingsFile(const std::string& path, std::ifstream& file);
