// Opening config.json by the path text the host's directory gives.
#pragma once

#include <fstream>
#include <string>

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
