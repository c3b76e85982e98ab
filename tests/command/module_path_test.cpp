// The module path every reply names: the absolute path of the file the host
// loaded the plugin from, whole, whether it fits the usual buffer of 260
// UTF-16 units or not. The plugin is loaded from copies of its module at
// chosen places.
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "harness/plugin_test.h"

namespace harness {
namespace {

namespace fs = std::filesystem;

class ModulePathTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        session_->WriteConfig(ConfigText({}));
        place_ = session_->GameDir() / "modules";
    }

    void TearDown() override {
        session_->Unload();
        std::error_code ignored;
        fs::current_path(start_dir_, ignored);
        PluginTest::TearDown();
    }

    // A copy of the plugin module in folder (made), under the same file name.
    fs::path CopyInto(const fs::path& folder) {
        fs::create_directories(folder);
        const fs::path copy = folder / PluginPath().filename();
        fs::copy_file(PluginPath(), copy, fs::copy_options::overwrite_existing);
        return copy;
    }

    // A copy of the module whose absolute path is exactly units UTF-16 units
    // long (all of them ASCII).
    fs::path CopyWithPathLength(std::size_t units) {
        const std::size_t fixed =
            fs::absolute(place_).u16string().size() + 2 + PluginPath().filename().u16string().size();
        EXPECT_GT(units, fixed + 1) << "the game directory's path is too long for this case";
        fs::path folder = place_;
        std::size_t left = units - fixed;  // the padding folders and their separators
        while (left > 0) {
            const std::size_t name = left > 101 ? 100 : left;
            folder /= std::string(name, 'p');
            left -= name;
            if (left > 0) --left;  // the separator before the next folder
        }
        const fs::path copy = CopyInto(folder);
        EXPECT_EQ(fs::absolute(copy).u16string().size(), units);
        return copy;
    }

    // Loads the module at path and gives the module path of one reply.
    std::u16string ReplyModulePath(const fs::path& path) {
        const bool loaded = session_->LoadFrom(Utf8(path));
        EXPECT_TRUE(loaded) << session_->LastLoadFailure()->reason;
        if (!loaded) return {};
        const DefaultWorld world = BuildDefaultWorld();
        const auto replies = Chat(world.ada, "/sdc");
        session_->Unload();
        EXPECT_EQ(replies.size(), 1u);
        return replies.size() == 1 ? sim::FromUtf8(replies[0].module_path) : std::u16string();
    }

    fs::path place_;
    fs::path start_dir_ = fs::current_path();
};

TEST_F(ModulePathTest, PathsThatFitTheBufferAreNamedWhole) {
    for (const std::size_t units : {200u, 259u}) {
        SCOPED_TRACE(units);
        const std::u16string path = fs::absolute(CopyWithPathLength(units)).u16string();
        EXPECT_EQ(ReplyModulePath(path), path);
        ExpectCleanHost();
    }
}

// A longer path is read again into a larger buffer: the module is named
// whole, so the host's messaging manager serves it, and the player gets the
// reply, as for a short path.
TEST_F(ModulePathTest, LongerPathsAreNamedWholeAndGetTheirReplies) {
    for (const std::size_t units : {260u, 261u, 300u, 520u, 1000u}) {
        SCOPED_TRACE(units);
        const std::u16string path = fs::absolute(CopyWithPathLength(units)).u16string();
        EXPECT_EQ(ReplyModulePath(path), path);
        ExpectCleanHost();
    }
}

// Letters outside ASCII reach the host as they are, decoded from the file
// system's UTF-8 on Linux: two, three and four bytes a letter, the last a
// pair of UTF-16 units.
TEST_F(ModulePathTest, LettersOutsideAsciiArriveUnchanged) {
    const fs::path copy =
        CopyInto(place_ / fs::path(u8"Gr\u00f6\u00dfe \u8272\u5f69\uFFFF \U00010000\U0001F3A8\U0010FFFF"));
    EXPECT_EQ(ReplyModulePath(copy), fs::absolute(copy).u16string());
}

#if !defined(_WIN32)
// A Linux file name is bytes, UTF-8 or not: a module in a folder whose name is
// not UTF-8 names its file exactly as the dynamic loader has it, so the host's
// messaging manager serves it and the player gets the reply. The expectation
// is the fixture's own bytes of the folder it made.
TEST_F(ModulePathTest, AFolderNameThatIsNotUtf8StillGetsItsReplies) {
    for (const std::string leaf : {"\xe9", "\xff\xfe", "\x82\xa0\x82\xa2", "\xed\xa0\x80", "caf\xc3\xa9-\xe9"}) {
        SCOPED_TRACE(testing::PrintToString(leaf));
        const fs::path copy = CopyInto(place_ / leaf);
        ASSERT_TRUE(session_->LoadFrom(copy.string())) << session_->LastLoadFailure()->reason;
        const DefaultWorld world = BuildDefaultWorld();
        EXPECT_EQ(ReplyText(world.ada, "/sdc 2 45"), Confirmation("Rexy"));
        const auto replies = Chat(world.ada, "/sdc");
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].module_path, fs::absolute(copy).string());
        session_->Unload();
        ExpectCleanHost();
    }
}

// ASCII bytes are read several at a time: a byte outside ASCII, of a
// well-formed sequence or of none, is told apart at every place among them,
// first, last or inside the run, and so is each ASCII letter around it. The
// host reads the units back to the bytes by the same rule.
TEST_F(ModulePathTest, BytesOutsideAsciiAreReadAtEveryPlaceAmongAsciiOnes) {
    for (std::size_t before = 0; before < 9; ++before) {
        const std::string leaf = std::string(before, 'a') + "\x80" + std::string(8 - before, 'b') + "\xc3\xa9";
        SCOPED_TRACE(testing::PrintToString(leaf));
        const fs::path copy = CopyInto(place_ / leaf);
        ASSERT_TRUE(session_->LoadFrom(copy.string())) << session_->LastLoadFailure()->reason;
        const DefaultWorld world = BuildDefaultWorld();
        const auto replies = Chat(world.ada, "/sdc");
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].module_path, fs::absolute(copy).string());
        session_->Unload();
        ExpectCleanHost();
    }
}
#endif

// Loaded by a relative path, the plugin still names its file absolutely.
TEST_F(ModulePathTest, ARelativeLoadStillGivesTheAbsolutePath) {
    const fs::path copy = CopyInto(place_ / "relative");
    fs::current_path(place_);
    const std::u16string named = ReplyModulePath(fs::path(".") / "relative" / copy.filename());
    EXPECT_EQ(named, fs::canonical(copy).u16string());
    EXPECT_TRUE(fs::path(named).is_absolute());
}

}  // namespace
}  // namespace harness
