// Outside Windows the stand-in gives the two Windows calls; on Windows they
// are the system's and need no test here.
#if !defined(_WIN32)

#include <climits>
#include <cstdlib>

#include <dlfcn.h>

#include "host/module_path.h"
#include "host_test.h"

namespace {

using ModulePathTest = HostTest;

// The expected path, found without the calls under test: dladdr names the file that holds
// sim::Allocations, and realpath makes that name absolute and resolves links.
std::u16string HostModulePath() {
    Dl_info info{};
    dladdr(reinterpret_cast<const void*>(&sim::Allocations), &info);
    char resolved[PATH_MAX];
    return sim::FromUtf8(realpath(info.dli_fname, resolved));
}

TEST_F(ModulePathTest, FileNameIsTheAbsolutePathTruncatedLikeWindows) {
    HMODULE module = nullptr;
    ASSERT_EQ(GetModuleHandleExA(6, reinterpret_cast<LPCSTR>(&sim::Allocations), &module), 1);
    const std::u16string path = HostModulePath();
    ASSERT_EQ(path.front(), u'/');
    const auto units = static_cast<DWORD>(path.size());
    // For a path of 20 units, size 21 returns 20 with the whole text, while size 20 also returns
    // 20 but with 19 units and the terminator. A result equal to the size therefore means the text
    // was cut.
    const struct {
        const char* name;
        DWORD size;
        DWORD result;
        std::u16string text;
    } cases[] = {
        {"room to spare", 4096, units, path},
        {"exactly room for the terminator", units + 1, units, path},
        {"one unit short", units, units, path.substr(0, units - 1)},
        {"room for the terminator only", 1, 1, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One unit more than the call is told of, so that a write past the given size would
        // overwrite the last '#'.
        std::vector<WIDECHAR> buffer(c.size + 1, u'#');
        EXPECT_EQ(GetModuleFileNameW(module, buffer.data(), c.size), c.result);
        EXPECT_EQ(std::u16string(buffer.data()), c.text);
        EXPECT_EQ(buffer[c.size], u'#');
    }
}

}  // namespace

#endif
