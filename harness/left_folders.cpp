#include "harness/left_folders.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "harness/game_dir.h"

#ifndef _WIN32
#  include <fcntl.h>
#  include <unistd.h>
#endif

namespace harness {

#ifdef _WIN32
void RemoveGameFoldersAfterExit(const std::filesystem::path&) {}
#else
void RemoveGameFoldersAfterExit(const std::filesystem::path& base) {
    static std::mutex mutex;
    static std::set<std::pair<pid_t, std::string> > guarded;
    const std::string folder = (base.empty() ? harness::TemporaryDirectory() : base).string();
    const std::lock_guard<std::mutex> lock(mutex);
    // Keyed by the process too: a child forked later (a death test) guards its own.
    if (!guarded.insert({getpid(), folder}).second) return;
    // The write end stays open in this process alone (close-on-exec), for as long as it runs:
    // the watcher reads until it is closed, which only this process's end does.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    const std::string pid = std::to_string(getpid());
    const pid_t watcher = fork();
    if (watcher == 0) {
        // Only calls that are safe after a fork, then the shell.
        setsid();  // a kill of this process's group (a timeout) leaves the watcher to do its work
        dup2(ends[0], 0);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execl("/bin/sh", "sh", "-c", "cat >/dev/null; rm -rf -- \"$0\"/scalewash-\"$1\"-*", folder.c_str(), pid.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[0]);
    if (watcher < 0) close(ends[1]);
}
#endif

}  // namespace harness
