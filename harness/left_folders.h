// A test that fails by ending its process (a sanitizer's halt, an abort, a
// timeout's kill) never reaches the teardown that removes its game folders.
#pragma once

#include <filesystem>

namespace harness {

// From now on, however this process ends, the game folders it made in base
// (harness::NewGameDir's "scalewash-PID-...", by default in
// harness::TemporaryDirectory()) are removed once it has ended: a small
// process of its own, in a session of its own, waits for this one's end and
// removes them. Once per process and base; on Windows, where no test ends its
// process on a failure, nothing.
void RemoveGameFoldersAfterExit(const std::filesystem::path& base = {});

}  // namespace harness
