/*
 * Checks what the simulated host writes to its record and how tests read it back. A ScopedTrace
 * turns on the finer recording of a plugin's calls for its scope, while registrations, chat lines
 * and faults are recorded without one. Readers hold a place in the single shared record: a
 * Cursor's Next moves its place forward, Since does not, and a RecordMark is a bare place for
 * sim::RecordSince. Because a trace picks up what happens while it is open, the order of setup and
 * trace in each test matters.
 */
#include <gmock/gmock.h>

#include "host/api_utils.h"
#include "host/commands.h"
#include "host/memory.h"
#include "host_test.h"
#include "test_modules.h"
#include "world_helpers.h"

namespace {

using TraceTest = HostTest;

using harness::Ops;
using harness::PluginCalls;
using harness::ScopedTrace;

// World setup and the host's own handling of a chat line stay out of the
// trace: only what the callback itself asked for is there.
TEST_F(TraceTest, OnlyWhatThePluginAsksForIsRecorded) {
    {
        ScopedTrace trace;
        sim::Player* ada = AddPlayerNamed("Ada");
        AddActorOf(sim::ActorKind::Creature, "rex");
        EXPECT_FALSE(sim::SendChat(ada, std::string("hello")));
        // The unclaimed "hello" does make a Chat entry in the record, but Take leaves it out
        // because no plugin asked for it.
        EXPECT_EQ(Ops(trace.Take()), std::vector<sim::Op>{});
    }
    // No trace is open here, so the strings built for the registration leave no entries and
    // Register stands alone.
    harness::Cursor untraced;
    AsaApi::GetCommands().RegisterChatCommand(FString("/sdc"),
                                              [](AShooterPlayerController*, FString*, int, int) { FString("x"); });
    EXPECT_EQ(Ops(PluginCalls(untraced.Next())), std::vector<sim::Op>{sim::Op::Register})
        << "a registration is recorded whether tracing is on or not";
    {
        ScopedTrace trace;
        EXPECT_TRUE(sim::SendChat(sim::FindPlayer("Ada"), std::string("/sdc 1 2")));
        // These three come from the callback's temporary FString("x"), built and destroyed within
        // its one statement. The message the host builds for the line and frees afterwards is
        // absent.
        EXPECT_EQ(Ops(trace.Take()), (std::vector<sim::Op>{sim::Op::StringFromAnsi, sim::Op::Lookup, sim::Op::Free}));
    }
    AsaApi::GetCommands().UnregisterChatCommand(FString("/sdc"));
}

TEST_F(TraceTest, TheManagerIsReleasedWhenThePluginDropsItsHandle) {
    const QuietPluginLoaded plugin;
    // Built before the trace opens, so that making the string is not among the recorded
    // operations.
    const FString path(plugin.file.c_str());
    ScopedTrace requested;
    std::shared_ptr<MessagingManager> manager = AsaApi::GetApiUtils().GetPluginMessagingManager(path);
    // With two owners, the first reset below releases nothing, and the first trace holds the
    // request alone. Dropping second, the last owner, is what produces ManagerRelease.
    std::shared_ptr<MessagingManager> second = manager;
    manager.reset();
    EXPECT_EQ(Ops(requested.Take()), std::vector<sim::Op>{sim::Op::ManagerRequest});
    ScopedTrace released;
    second.reset();
    const std::vector<sim::Entry> trace = released.Take();
    ASSERT_EQ(Ops(trace), std::vector<sim::Op>{sim::Op::ManagerRelease});
    EXPECT_EQ(trace[0].As<sim::ops::ManagerRelease>()->module_path, plugin.file);
}

TEST_F(TraceTest, AReplyIsRecordedWithPathPlayerTextAndColour) {
    sim::Player* ada = AddPlayerNamed("Ada");
    const QuietPluginLoaded plugin;
    const FString path(plugin.file.c_str());
    const FString line("Rexy Color updated");
    AsaApi::GetApiUtils().GetPluginMessagingManager(path)->SendPlayerMessage(
        sim::ControllerOf(ada), ReplyColour{0.0f, 255.0f, 0.0f, 1.0f}, line);
    const std::vector<sim::Reply> replies = harness::NextReplies();
    // Guards the replies[0] reads that follow.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].module_path, plugin.file);
    EXPECT_EQ(replies[0].player, "Ada");
    EXPECT_EQ(replies[0].text16, u"Rexy Color updated");
    EXPECT_EQ(replies[0].text, "Rexy Color updated");
    // The colour arrives as it was passed: the green 255 is neither scaled nor clamped to 1.
    EXPECT_EQ(replies[0].colour, (std::array<float, 4>{0.0f, 255.0f, 0.0f, 1.0f}));
}

// The one record read from places: reading takes nothing away, two readers
// read the same entries, and a place means the same after a Reset or a
// letting go of the record (what came since then, never another entry).
TEST_F(TraceTest, ReadersReadTheOneRecordFromTheirOwnPlaces) {
    // Keeps the chat lines and skips other kinds of entry, so the checks do not depend on what
    // else was recorded.
    const auto lines = [](const harness::Record& record) {
        std::vector<std::string> chat;
        for (const auto& e : record) {
            if (const auto* line = e.As<sim::ops::Chat>()) chat.push_back(line->line);
        }
        return chat;
    };
    sim::Player* ada = AddPlayerNamed("Ada");
    harness::Cursor first;
    // Read through Since alone, so its place stays ahead of "one" for the whole test.
    const harness::Cursor second;
    sim::SendChat(ada, std::string("one"));
    EXPECT_EQ(lines(first.Since()), std::vector<std::string>{"one"});
    EXPECT_EQ(lines(first.Next()), std::vector<std::string>{"one"});
    EXPECT_TRUE(first.Next().empty()) << "a cursor read the same entry twice";
    EXPECT_EQ(lines(second.Since()), std::vector<std::string>{"one"}) << "one reader's read took the entry away";

    // Lies just after "one". Were a place a plain index into the list, the emptied record would
    // start again below it and "two" could be missed.
    const sim::RecordMark before_reset = sim::RecordEnd();
    sim::Reset();
    ada = AddPlayerNamed("Ada");
    sim::SendChat(ada, std::string("two"));
    EXPECT_EQ(lines(second.Since()), std::vector<std::string>{"two"}) << "a place from before the Reset";
    EXPECT_EQ(lines(sim::RecordSince(before_reset)), std::vector<std::string>{"two"});
    // This moves first past "two", so its last read below has only later entries to find.
    EXPECT_EQ(lines(first.Next()), std::vector<std::string>{"two"});

    // Placed before "three", which ClearRecord then drops; the cursor must go on to "four" without
    // stumbling over the gap.
    harness::Cursor third;
    sim::SendChat(ada, std::string("three"));
    sim::ClearRecord();
    // A default mark stands before anything still held, so an empty result means the record really
    // let go of its entries.
    EXPECT_TRUE(sim::RecordSince(sim::RecordMark{}).empty()) << "the record kept entries it let go";
    sim::SendChat(ada, std::string("four"));
    EXPECT_EQ(lines(third.Next()), std::vector<std::string>{"four"});
    EXPECT_EQ(lines(first.Next()), std::vector<std::string>{"four"});
}

// A fault is an entry of the record, in its place among the others.
TEST_F(TraceTest, AFaultIsRecordedInItsPlace) {
    sim::Player* ada = AddPlayerNamed("Ada");
    harness::Cursor since;
    sim::SendChat(ada, std::string("before"));
    // Unlike the standard free, the host reports a null pointer as a fault. No trace is open, so
    // the call leaves a Fault entry but no Free entry.
    FMemory::Free(nullptr);
    sim::SendChat(ada, std::string("after"));
    const auto record = since.Next();
    EXPECT_EQ(Ops(record), (std::vector<sim::Op>{sim::Op::Chat, sim::Op::Fault, sim::Op::Chat}));
    EXPECT_THAT(harness::Faults(record), ::testing::ElementsAre(::testing::HasSubstr("free of a null pointer")));
    // Reading the fault from the record did not take it away: TakeFaults still returns it.
    EXPECT_EQ(TakeFaults().size(), 1u);
}

}  // namespace
