/*
 * Reads the process's resident memory from the operating system and converts it to KiB, from bytes
 * on Windows and from pages elsewhere.
 */
#include "harness/memory.h"

#if defined(_WIN32)
#  include <windows.h>
#  include <psapi.h>
#else
#  include <unistd.h>

#  include <fstream>
#endif

namespace harness {

std::int64_t ResidentKiB() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<std::int64_t>(counters.WorkingSetSize / 1024);
#else
    // The second field of /proc/self/statm: resident pages.
    std::ifstream statm("/proc/self/statm");
    // Read only to get past the first field.
    std::int64_t size = 0;
    std::int64_t resident = 0;
    if (!(statm >> size >> resident)) return -1;
    // With 4096-byte pages the factor is 4, so 250 resident pages give 1000 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
#endif
}

}  // namespace harness
