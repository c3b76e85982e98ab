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
// a network path) and every "/" a "\". One already in that form is unchanged.
std::u16string LongPathForm(std::u16string_view full_path);

// Opens the file at path for reading, when it is a regular file. On Windows
// the text is read as UTF-8, and when that names no regular file (or it is no
// UTF-8), in the system's code page; whichever names one opens it, by its full
// path in the form LongPathForm gives. On Linux the path is its bytes. A path
// that cannot be read either way, a directory, a FIFO or a device leaves file
// closed; nothing is thrown but the platform's allocation error.
void OpenSettingsFile(const std::string& path, std::ifstream& file);
