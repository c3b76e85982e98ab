// Opening config.json by the path text the host's directory gives.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

// Whether text is well-formed UTF-8: no stray or missing continuation byte,
// no overlong form, no surrogate, nothing above U+10FFFF.
bool IsWellFormedUtf8(std::string_view text);

// Opens the file at path for reading, when it is a regular file. Well-formed
// UTF-8 is opened as UTF-8 (as wide text on Windows); any other text as the
// 8-bit text it is (the system's code page on Windows). A path that cannot be
// converted, a directory, a FIFO or a device leaves file closed; nothing is
// thrown but the platform's allocation error.
void OpenSettingsFile(const std::string& path, std::ifstream& file);
