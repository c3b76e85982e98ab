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
        // Opened before the player, the creature and the chat line are made, so that all three
        // fall inside the trace and the empty list below says something about them.
        ScopedTrace trace;
        sim::Player* ada = AddPlayerNamed("Ada");
        AddActorOf(sim::ActorKind::Creature, "rex");
        EXPECT_FALSE(sim::SendChat(ada, std::string("hello")));
        EXPECT_EQ(Ops(trace.Take()), std::vector<sim::Op>{});
    }
    // Stands outside both ScopedTrace blocks, so what it reads was recorded with tracing off. It
    // has to be placed before the registration, since a cursor gives only what comes after it.
    harness::Cursor untraced;
    // The callback's whole body is a temporary FString built from a narrow literal and destroyed
    // at the end of the statement. That one line gives the traced call below both a string
    // construction and a free to record.
    AsaApi::GetCommands().RegisterChatCommand(FString("/sdc"),
                                              [](AShooterPlayerController*, FString*, int, int) { FString("x"); });
    EXPECT_EQ(Ops(PluginCalls(untraced.Next())), std::vector<sim::Op>{sim::Op::Register})
        << "a registration is recorded whether tracing is on or not";
    {
        ScopedTrace trace;
        // The player is looked up by name because the pointer from the first block went out of
        // scope with it. The text after "/sdc" does not stop the line from reaching the command.
        EXPECT_TRUE(sim::SendChat(sim::FindPlayer("Ada"), std::string("/sdc 1 2")));
        // The list is compared in order: the construction comes first and the free of the
        // temporary last, with a lookup between them. The FString used for registering is absent,
        // as it was made before this trace opened.
        EXPECT_EQ(Ops(trace.Take()), (std::vector<sim::Op>{sim::Op::StringFromAnsi, sim::Op::Lookup, sim::Op::Free}));
    }
    AsaApi::GetCommands().UnregisterChatCommand(FString("/sdc"));
}

// Follows the shared_ptr count from 1 to 2 with the copy, back to 1 at the first reset and to 0 at
// the second; the release may be recorded only at 0.
TEST_F(TraceTest, TheManagerIsReleasedWhenThePluginDropsItsHandle) {
    // Declared first and so destroyed last: the module stays loaded until the path, the traces and
    // the handles below are gone.
    const QuietPluginLoaded plugin;
    const FString path(plugin.file.c_str());
    ScopedTrace requested;
    std::shared_ptr<MessagingManager> manager = AsaApi::GetApiUtils().GetPluginMessagingManager(path);
    std::shared_ptr<MessagingManager> second = manager;
    // The copy in second still holds the manager, so this reset must leave no ManagerRelease in
    // the trace read next.
    manager.reset();
    EXPECT_EQ(Ops(requested.Take()), std::vector<sim::Op>{sim::Op::ManagerRequest});
    // A second trace begins after the request was taken, so the release stands alone in it.
    ScopedTrace released;
    second.reset();
    const std::vector<sim::Entry> trace = released.Take();
    // An assertion that ends the test on failure, because the next line indexes the first entry
    // and dereferences its data as a ManagerRelease.
    ASSERT_EQ(Ops(trace), std::vector<sim::Op>{sim::Op::ManagerRelease});
    EXPECT_EQ(trace[0].As<sim::ops::ManagerRelease>()->module_path, plugin.file);
}

TEST_F(TraceTest, AReplyIsRecordedWithPathPlayerTextAndColour) {
    sim::Player* ada = AddPlayerNamed("Ada");
    const QuietPluginLoaded plugin;
    const FString path(plugin.file.c_str());
    const FString line("Rexy Color updated");
    // The returned handle is a temporary that lives to the end of the full expression, so it is
    // still held while the message is sent. Storing only the raw pointer and sending in a later
    // statement would use the manager after its handle was dropped, which the host reports as a
    // fault.
    AsaApi::GetApiUtils().GetPluginMessagingManager(path)->SendPlayerMessage(
        sim::ControllerOf(ada), ReplyColour{0.0f, 255.0f, 0.0f, 1.0f}, line);
    const std::vector<sim::ops::Reply> replies = read_.Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].module_path, plugin.file);
    EXPECT_EQ(replies[0].player, "Ada");
    EXPECT_EQ(replies[0].text16, u"Rexy Color updated");
    EXPECT_EQ(replies[0].text, "Rexy Color updated");
    // The floats are compared exactly: the colour is recorded as it was passed, with 255 neither
    // scaled to 1 nor clamped.
    EXPECT_EQ(replies[0].colour, (std::array<float, 4>{0.0f, 255.0f, 0.0f, 1.0f}));
}

// The one record read from places: reading takes nothing away, two readers
// read the same entries, and a place means the same after a Reset or a
// letting go of the record (what came since then, never another entry).
TEST_F(TraceTest, ReadersReadTheOneRecordFromTheirOwnPlaces) {
    // Keeps the text of chat entries and skips the others, for which As gives null, so that
    // entries from world setup do not disturb the comparisons.
    const auto lines = [](const harness::Record& record) {
        std::vector<std::string> chat;
        for (const auto& e : record) {
            if (const auto* line = e.As<sim::ops::Chat>()) chat.push_back(line->line);
        }
        return chat;
    };
    sim::Player* ada = AddPlayerNamed("Ada");
    harness::Cursor first;
    // Being const, this reader uses only Since and its place never moves, whereas Next moves first
    // past what it returned.
    const harness::Cursor second;
    sim::SendChat(ada, std::string("one"));
    EXPECT_EQ(lines(first.Since()), std::vector<std::string>{"one"});
    EXPECT_EQ(lines(first.Next()), std::vector<std::string>{"one"});
    EXPECT_TRUE(first.Next().empty()) << "a cursor read the same entry twice";
    EXPECT_EQ(lines(second.Since()), std::vector<std::string>{"one"}) << "one reader's read took the entry away";

    // Taken after "one" and before the Reset, so it tests a bare mark across a Reset as second
    // tests a cursor.
    const sim::RecordMark before_reset = sim::RecordEnd();
    sim::Reset();
    ada = AddPlayerNamed("Ada");
    sim::SendChat(ada, std::string("two"));
    // This place lies before "one", yet only "two" comes back: the Reset dropped the earlier entry
    // and the place did not go stale.
    EXPECT_EQ(lines(second.Since()), std::vector<std::string>{"two"}) << "a place from before the Reset";
    EXPECT_EQ(lines(sim::RecordSince(before_reset)), std::vector<std::string>{"two"});
    EXPECT_EQ(lines(first.Next()), std::vector<std::string>{"two"});

    // Placed before "three", which ClearRecord then drops unread. Its next read must give "four"
    // alone, neither the lost line nor nothing at all.
    harness::Cursor third;
    sim::SendChat(ada, std::string("three"));
    sim::ClearRecord();
    EXPECT_TRUE(sim::RecordSince(sim::RecordMark{}).empty()) << "the record kept entries it let go";
    sim::SendChat(ada, std::string("four"));
    EXPECT_EQ(lines(third.Next()), std::vector<std::string>{"four"});
    EXPECT_EQ(lines(first.Next()), std::vector<std::string>{"four"});
}

// A fault is an entry of the record, in its place among the others.
TEST_F(TraceTest, AFaultIsRecordedInItsPlace) {
    sim::Player* ada = AddPlayerNamed("Ada");
    // Created after the player was added, so the list below can be exact and starts with the first
    // chat line.
    harness::Cursor since;
    sim::SendChat(ada, std::string("before"));
    // Freeing null is recorded as a Fault with no Free entry beside it, as the exact list of three
    // ops shows.
    FMemory::Free(nullptr);
    sim::SendChat(ada, std::string("after"));
    const auto record = since.Next();
    EXPECT_EQ(Ops(record), (std::vector<sim::Op>{sim::Op::Chat, sim::Op::Fault, sim::Op::Chat}));
    EXPECT_THAT(harness::Faults(record), ::testing::ElementsAre(::testing::HasSubstr("free of a null pointer")));
    // The cursor above has already read this fault; read_ still finds it, because each reader
    // keeps its own place.
    EXPECT_EQ(read_.Faults().size(), 1u);
}

// An entry's line shows its op and every part of its data but the pointers,
// so that two entries with the same line record the same: of each pair below
// the two differ in their op or in one part of the data, and their lines
// differ; of each pair after them they differ in a pointer alone, and their
// lines are the same.
TEST_F(TraceTest, AnEntrysLineShowsItsOpAndItsDataButNoPointer) {
    namespace ops = sim::ops;
    // Supplies nothing but a non-null address. It is no real controller or block, so the pointers
    // made from it may be carried in an entry but must not be followed.
    int object = 0;
    const void* p = &object;
    auto* controller = reinterpret_cast<AShooterPlayerController*>(&object);
    struct Pair {
        const char* what;
        sim::EntryData a;
        sim::EntryData b;
    };
    // Each row changes one thing and keeps the rest equal, so a failure names the part missing
    // from the line. The rows marked "op" do the reverse: Lookup and Field both carry "k" and
    // differ in kind alone. The "ProcessEvent set" row compares no set with a default one, so
    // absence must show too. Nothing checks that the table is complete: a new op or data member
    // needs its own row here.
    const std::vector<Pair> differing = {
        {"op", ops::Lookup{"k"}, ops::Field{"k"}},
        {"op", ops::StringFromAnsi{"t"}, ops::StringFromWide{"t"}},
        {"op", ops::EosId{}, ops::CurrentDir{}},
        {"op", ops::ManagerRequest{"m"}, ops::ManagerRelease{"m"}},
        {"Lookup key", ops::Lookup{"a"}, ops::Lookup{"b"}},
        {"Field key", ops::Field{"a"}, ops::Field{"b"}},
        {"BitFieldLookup key", ops::BitFieldLookup{"a"}, ops::BitFieldLookup{"b"}},
        {"Malloc bytes", ops::Malloc{1}, ops::Malloc{2}},
        {"Free bytes", ops::Free{1}, ops::Free{0}},
        {"Call key", ops::Call{.key = "a", .arguments = "x"}, ops::Call{.key = "b", .arguments = "x"}},
        {"Call arguments", ops::Call{.key = "a", .arguments = "x"}, ops::Call{.key = "a", .arguments = "y"}},
        {"StringFromAnsi text", ops::StringFromAnsi{"a"}, ops::StringFromAnsi{"b"}},
        {"StringFromWide text", ops::StringFromWide{"a"}, ops::StringFromWide{"b"}},
        {"Split message", ops::Split{"a", " ", true}, ops::Split{"b", " ", true}},
        {"Split delimiter", ops::Split{"a", " ", true}, ops::Split{"a", ",", true}},
        {"Split cull_empty", ops::Split{"a", " ", true}, ops::Split{"a", " ", false}},
        {"ManagerRequest module_path", ops::ManagerRequest{"a"}, ops::ManagerRequest{"b"}},
        {"ManagerRelease module_path", ops::ManagerRelease{"a"}, ops::ManagerRelease{"b"}},
        {"SinkDestroyed label", ops::SinkDestroyed{"a"}, ops::SinkDestroyed{"b"}},
        {"Utf8Decode text", ops::Utf8Decode{"a"}, ops::Utf8Decode{"b"}},
        {"Register command", ops::Register{"/a"}, ops::Register{"/b"}},
        {"Unregister command", ops::Unregister{"/a", 1}, ops::Unregister{"/b", 1}},
        {"Unregister removed", ops::Unregister{"/a", 1}, ops::Unregister{"/a", 0}},
        {"Reply module_path", ops::Reply{.module_path = "a"}, ops::Reply{.module_path = "b"}},
        {"Reply player", ops::Reply{.player = "Ada"}, ops::Reply{.player = "Bob"}},
        {"Reply text", ops::Reply{.text = "a"}, ops::Reply{.text = "b"}},
        {"Reply colour", ops::Reply{.colour = {0, 1, 0, 1}}, ops::Reply{.colour = {0, 1, 0, 0.5f}}},
        {"PermissionQuery permission", ops::PermissionQuery{"a", "e", "Ada", true},
         ops::PermissionQuery{"b", "e", "Ada", true}},
        {"PermissionQuery eos_id", ops::PermissionQuery{"a", "e", "Ada", true},
         ops::PermissionQuery{"a", "f", "Ada", true}},
        {"PermissionQuery player", ops::PermissionQuery{"a", "e", "Ada", true},
         ops::PermissionQuery{"a", "e", "Bob", true}},
        {"PermissionQuery granted", ops::PermissionQuery{"a", "e", "Ada", true},
         ops::PermissionQuery{"a", "e", "Ada", false}},
        {"ProcessEvent function", ops::ProcessEvent{.function = "a"}, ops::ProcessEvent{.function = "b"}},
        {"ProcessEvent region", ops::ProcessEvent{.region = 1}, ops::ProcessEvent{.region = 2}},
        {"ProcessEvent colour", ops::ProcessEvent{.colour = 1}, ops::ProcessEvent{.colour = 2}},
        {"ProcessEvent set", ops::ProcessEvent{}, ops::ProcessEvent{.set = sim::ColourSet{}}},
        {"ProcessEvent set actor", ops::ProcessEvent{.set = sim::ColourSet{"a", 1, 2}},
         ops::ProcessEvent{.set = sim::ColourSet{"b", 1, 2}}},
        {"ProcessEvent set region", ops::ProcessEvent{.set = sim::ColourSet{"a", 1, 2}},
         ops::ProcessEvent{.set = sim::ColourSet{"a", 3, 2}}},
        {"ProcessEvent set colour", ops::ProcessEvent{.set = sim::ColourSet{"a", 1, 2}},
         ops::ProcessEvent{.set = sim::ColourSet{"a", 1, 3}}},
        {"ModuleEntry module", ops::ModuleEntry{"a", "attach"}, ops::ModuleEntry{"b", "attach"}},
        {"ModuleEntry moment", ops::ModuleEntry{"a", "attach"}, ops::ModuleEntry{"a", "detach: unloaded"}},
        {"Chat line", ops::Chat{.line = "a"}, ops::Chat{.line = "b"}},
        {"Chat player", ops::Chat{.player = "Ada"}, ops::Chat{.player = "Bob"}},
        {"LogRecord logger", ops::LogRecord{.logger = "a"}, ops::LogRecord{.logger = "b"}},
        {"LogRecord level", ops::LogRecord{.level = "info"}, ops::LogRecord{.level = "error"}},
        {"LogRecord payload", ops::LogRecord{.payload = "a"}, ops::LogRecord{.payload = "b"}},
        {"LogRecord formatted", ops::LogRecord{.formatted = "a"}, ops::LogRecord{.formatted = "b"}},
        {"LogRecord sink", ops::LogRecord{.sink = "host"}, ops::LogRecord{.sink = "other"}},
        {"ModuleLoad path", ops::ModuleLoad{.path = "a"}, ops::ModuleLoad{.path = "b"}},
        {"ModuleLoad reason", ops::ModuleLoad{.reason = ""}, ops::ModuleLoad{.reason = "missing"}},
        {"ModuleLoad error_code", ops::ModuleLoad{.error_code = 0}, ops::ModuleLoad{.error_code = 126}},
        {"ModuleUnload name", ops::ModuleUnload{.name = "a"}, ops::ModuleUnload{.name = "b"}},
        {"Fault what", ops::Fault{"a"}, ops::Fault{"b"}},
        {"Flush sink", ops::Flush{"a"}, ops::Flush{"b"}},
    };
    // Each entry is described as a record of one. EXPECT rather than ASSERT lets the loop go on,
    // so one run names all the pairs that fail.
    for (const Pair& pair : differing) {
        EXPECT_NE(harness::Describe({pair.a}), harness::Describe({pair.b})) << pair.what;
    }
    // Here the first entry leaves its pointer at the default and the second sets it, with all
    // other parts equal. Addresses vary between runs, so a line that showed one could not be
    // compared.
    const std::vector<Pair> same = {
        {"Field object", ops::Field{"k"}, ops::Field{"k", p}},
        {"BitFieldLookup object", ops::BitFieldLookup{"k"}, ops::BitFieldLookup{"k", p}},
        {"Malloc block", ops::Malloc{8}, ops::Malloc{8, p}},
        {"Free block", ops::Free{8}, ops::Free{8, p}},
        {"Call object", ops::Call{.key = "k"}, ops::Call{.key = "k", .object = p}},
        {"EosId controller", ops::EosId{}, ops::EosId{p}},
        {"ManagerRelease handle", ops::ManagerRelease{"m"}, ops::ManagerRelease{"m", p}},
        {"Reply controller", ops::Reply{.text = "t"}, ops::Reply{.controller = controller, .text = "t"}},
        {"ProcessEvent actor", ops::ProcessEvent{.function = "f"}, ops::ProcessEvent{.actor = p, .function = "f"}},
        {"Chat controller", ops::Chat{.line = "l"}, ops::Chat{.line = "l", .controller = p}},
        {"ModuleLoad module", ops::ModuleLoad{.path = "a"}, ops::ModuleLoad{.path = "a", .module = p}},
        {"ModuleUnload module", ops::ModuleUnload{.name = "a"}, ops::ModuleUnload{.name = "a", .module = p}},
    };
    for (const Pair& pair : same) {
        EXPECT_EQ(harness::Describe({pair.a}), harness::Describe({pair.b})) << pair.what;
    }
}

}  // namespace
