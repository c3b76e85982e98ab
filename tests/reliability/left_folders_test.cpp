// A test process that ends without its teardown (a sanitizer's halt, an
// abort, a timeout's kill) leaves no game folder: the watcher the harness
// starts removes them once the process is gone.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness/game_dir.h"
#include "harness/left_folders.h"

namespace harness {
namespace {

// On Windows no test ends its process on a failure, and the harness starts no watcher.
#ifndef _WIN32
// The names in folder, waiting up to 10 s for them to be only those wanted.
std::vector<std::string> NamesIn(const std::filesystem::path& folder, std::size_t wanted) {
    std::vector<std::string> names;
    for (int tries = 0; tries < 1000; ++tries) {
        names.clear();
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        if (names.size() == wanted) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return names;
}

TEST(LeftFoldersTest, AProcessThatEndsAbruptlyLeavesNoGameFolder) {
    const std::filesystem::path base = NewGameDir("left-folders");
    const std::size_t own = NamesIn(base, 1).size();  // the plugin's folder, which NewGameDir makes
    // Without the watcher, the folder of a process that aborts stays: what the test would see.
    EXPECT_DEATH(
        {
            NewGameDir("aborts", base);
            std::abort();
        },
        "");
    const auto left = NamesIn(base, own + 1);
    ASSERT_EQ(left.size(), own + 1) << "no folder of the aborted process to see";
    for (const auto& name : left) {
        if (name.starts_with("scalewash-")) RemoveGameDir(base / name);
    }
    // With it, none stays, however the process ends.
    EXPECT_DEATH(
        {
            RemoveGameFoldersAfterExit(base);
            NewGameDir("aborts", base);
            NewGameDir("aborts-again", base);
            std::abort();
        },
        "");
    EXPECT_EQ(NamesIn(base, own).size(), own) << "an aborted process's folders stayed";
    EXPECT_EXIT(
        {
            RemoveGameFoldersAfterExit(base);
            NewGameDir("killed", base);
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(NamesIn(base, own).size(), own) << "a killed process's folder stayed";
    EXPECT_EXIT(
        {
            RemoveGameFoldersAfterExit(base);
            NewGameDir("halts", base);
            std::_Exit(66);  // as a sanitizer halts
        },
        ::testing::ExitedWithCode(66), "");
    EXPECT_EQ(NamesIn(base, own).size(), own) << "a halted process's folder stayed";
    EXPECT_TRUE(RemoveGameDir(base));
}
#endif

}  // namespace
}  // namespace harness
