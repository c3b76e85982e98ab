/*
 * Checks how chat commands are registered, matched, run and removed. Register and Unregister go
 * through the AsaApi calls a plugin uses, while sim::SendChat and sim::RunCommand play the host's
 * side and return whether a command took the line. SendChat picks the command from the line
 * itself; RunCommand is handed the command's text. Each test unregisters what it registered,
 * because the callbacks capture locals by reference and those must outlive the registration.
 */
#include <gmock/gmock.h>

#include "host/commands.h"
#include "host_test.h"
#include "world_helpers.h"

namespace {

using RegistryTest = HostTest;

void Register(const std::u16string& text, AsaApi::ChatCommandCallback callback) {
    AsaApi::GetCommands().RegisterChatCommand(FString(Wide(text)), callback);
}

// The result tells whether a registration with this text was there to remove, so the tests use it
// both to clean up and as a check.
bool Unregister(const std::u16string& text) { return AsaApi::GetCommands().UnregisterChatCommand(FString(Wide(text))); }

TEST_F(RegistryTest, ALineGoesToTheCommandNamedByItsFirstWord) {
    const struct {
        const char* name;
        std::u16string command;
        std::u16string line;
        bool taken;
    } cases[] = {
        {"same text", u"/sdc", u"/sdc 2 45", true},
        {"word alone", u"/sdc", u"/sdc", true},
        {"ASCII letters without case", u"/sdc", u"/SdC 2 45", true},
        {"leading spaces skipped", u"/sdc", u"   /sdc 2 45", true},
        {"longer word", u"/sdc", u"/sdcx 2 45", false},
        {"shorter word", u"/sdc", u"/sd 2 45", false},
        {"command later in the line", u"/sdc", u"hello /sdc 2 45", false},
        {"empty line", u"/sdc", u"", false},
        {"letters outside ASCII keep their case", u"/f\u00E4rbe", u"/F\u00C4RBE 2", false},
        {"letters outside ASCII, same case", u"/f\u00E4rbe", u"/F\u00E4RBE 2", true},
        {"empty text never matches an empty line", u"", u"", false},
        {"empty text never matches spaces", u"", u"   ", false},
        {"empty text never matches a word", u"", u"/sdc", false},
    };
    sim::Player* ada = AddPlayerNamed("Ada");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        Register(c.command, [&](AShooterPlayerController*, FString*, int, int) { ++calls; });
        EXPECT_EQ(sim::SendChat(ada, c.line), c.taken);
        EXPECT_EQ(calls, c.taken ? 1 : 0);
        // Removed inside the loop: several cases share "/sdc", so a leftover registration could
        // take the next case's line, and its callback would count into a dead calls.
        EXPECT_TRUE(Unregister(c.command));
    }
}

// The registry keeps copies of text and callback: both sources are gone
// before the line arrives.
TEST_F(RegistryTest, TheCallbackGetsTheControllerAndTheWholeLineWhichTheHostFrees) {
    sim::Player* ada = AddPlayerNamed("Ada");
    AShooterPlayerController* seen_controller = nullptr;
    // Declared outside the block below, since the registry's copy of the callback still writes
    // through these references after the block has ended.
    std::u16string seen_storage;
    {
        auto callback = [&](AShooterPlayerController* controller, FString* message, int, int) {
            seen_controller = controller;
            seen_storage = Storage(*message);
        };
        Register(u"/sdc", callback);
    }
    EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u"/sdc"});
    // Taken after registering, so the storage the registry holds for the command stays out of the
    // difference.
    const sim::AllocStats before = sim::Allocations();
    EXPECT_TRUE(sim::SendChat(ada, u"/sdc  2 45 "));
    EXPECT_EQ(seen_controller, sim::ControllerOf(ada));
    // Eleven units plus the terminator make 12. The explicit length keeps the final zero, which a
    // plain literal would lose; both spaces after the command and the trailing one arrive
    // untouched.
    EXPECT_EQ(seen_storage, std::u16string(u"/sdc  2 45 \0", 12));
    const sim::AllocStats after = sim::Allocations();
    EXPECT_EQ(after.live_blocks, before.live_blocks);
    // The one allocation is the message itself. Together with the unchanged live block count it
    // shows that the message was freed after the callback returned.
    EXPECT_EQ(after.mallocs - before.mallocs, 1);
    EXPECT_TRUE(Unregister(u"/sdc"));
}

TEST_F(RegistryTest, ALineNoCommandTakesIsOrdinaryChat) {
    sim::Player* ada = AddPlayerNamed("Ada");
    std::vector<sim::Entry> heard;
    // Marks a place before the listener is set, so the check below can tell whether entries given
    // to the listener also stayed in the record.
    const harness::Cursor kept;
    sim::SetRecordListener([&](const sim::Entry& e) { heard.push_back(e); });
    Register(u"/sdc", [](AShooterPlayerController*, FString*, int, int) {});
    EXPECT_FALSE(sim::SendChat(ada, std::string("hello there")));
    EXPECT_TRUE(sim::SendChat(ada, std::string("/sdc 1 2")));
    EXPECT_TRUE(Unregister(u"/sdc"));
    // Cleared only after Unregister, so that the removal is heard too, and before heard goes out
    // of scope, since the listener holds a reference to it.
    sim::SetRecordListener(nullptr);
    EXPECT_TRUE(kept.Since().empty()) << "the host kept what it handed to the listener";

    std::vector<std::pair<sim::Op, std::string>> seen;
    for (const auto& e : heard) {
        // As gives null for an entry of another type, so at most one of the three is set. An entry
        // of none of these types shows up as "?" in the comparison instead of being dereferenced.
        const auto* registered = e.As<sim::ops::Register>();
        const auto* chat = e.As<sim::ops::Chat>();
        const auto* unregistered = e.As<sim::ops::Unregister>();
        seen.emplace_back(e.op(), registered     ? registered->command
                                  : chat         ? chat->line
                                  : unregistered ? unregistered->command
                                                 : std::string("?"));
    }
    // "/sdc 1 2" has no entry here: a line that a command takes is not recorded as chat.
    const std::vector<std::pair<sim::Op, std::string>> expected = {
        {sim::Op::Register, "/sdc"},
        {sim::Op::Chat, "hello there"},
        {sim::Op::Unregister, "/sdc"},
    };
    EXPECT_EQ(seen, expected);
    // Stops the test before heard[1] and heard[2] are read; seen has one element for each element
    // of heard.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(heard[1].As<sim::ops::Chat>()->player, "Ada");
    EXPECT_EQ(heard[2].As<sim::ops::Unregister>()->removed, 1u) << "the one registration removed";
}

// RunCommand reaches a command by its exact text, the empty one included,
// whatever the line says, and frees the line it made.
TEST_F(RegistryTest, RunCommandTakesTheExactTextWhateverTheLine) {
    sim::Player* ada = AddPlayerNamed("Ada");
    std::u16string seen;
    Register(u"", [&](AShooterPlayerController*, FString* message, int, int) { seen = Storage(*message); });
    const sim::AllocStats before = sim::Allocations();
    EXPECT_TRUE(sim::RunCommand(u"", sim::ControllerOf(ada), u"/x 2 45"));
    EXPECT_EQ(seen, std::u16string(u"/x 2 45\0", 8));
    EXPECT_EQ(sim::Allocations().live_blocks, before.live_blocks);
    EXPECT_FALSE(sim::RunCommand(u"/x", sim::ControllerOf(ada), u"/x 2 45")) << "no command has that text";
    // A space is not trimmed down to the registered empty text.
    EXPECT_FALSE(sim::RunCommand(u" ", sim::ControllerOf(ada), u"/x 2 45"));
    EXPECT_TRUE(Unregister(u""));
    EXPECT_FALSE(sim::RunCommand(u"", sim::ControllerOf(ada), u"/x 2 45"));
}

TEST_F(RegistryTest, UnregisterRemovesOnlyTheExactText) {
    Register(u"/sdc", [](AShooterPlayerController*, FString*, int, int) {});
    // Removal does not fold case as chat matching does: "/SDC" would reach this command as a line
    // but cannot remove it.
    EXPECT_FALSE(Unregister(u"/SDC"));
    EXPECT_FALSE(Unregister(u"/sdc "));
    EXPECT_EQ(sim::RegisteredCommands(), std::vector<std::u16string>{u"/sdc"});
    EXPECT_TRUE(Unregister(u"/sdc"));
}

}  // namespace
