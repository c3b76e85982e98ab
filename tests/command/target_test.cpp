// What the player aims at decides the outcome: the aim, class, life, player
// state and team tests, the event, and the name in the confirmation.
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "harness/plugin_test.h"
#include "harness/replies.h"

namespace harness {
namespace {

// Runs one command against one aimed actor and checks both results apart: what the player reads
// and whether the colour event ran. Each row of the table builds its target through a function,
// since some need the player changed first; TargetTest then aims, sends the line and compares
// replies and colour sets with the row. The edge tests after it cover what takes more than one
// plain command: a raw name of one unit, a player changed from a hook while the command runs, and
// names of several lengths with their allocations read from the trace.
struct TargetCase {
    const char* name;
    // Makes the target (or no target) in a world where Ada stands alone.
    std::function<sim::Actor*(sim::Player* ada)> make_target;
    // Also settles the expected colour: TargetTest derives it from this text.
    std::string reply;  // "" for a silent end
    // Kept apart from the reply because a creature without the colour event is confirmed but not
    // recoloured.
    bool recoloured;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the bytes of the struct.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

// Takes the spec by value, so the default id is filled into its own copy and the rows need not
// name one.
sim::Actor* Creature(sim::ActorSpec spec) {
    if (spec.id.empty()) spec.id = "Target";
    return sim::AddActor(spec);
}

class TargetTest : public PluginTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetTest, AimedActorDecides) {
    const TargetCase& c = GetParam();
    Start(ConfigText({}));
    sim::Player* ada = sim::AddPlayer({.name = "Ada", .team = 1001});
    sim::Actor* target = c.make_target(ada);
    if (target != nullptr) sim::SetAim(ada, target);

    const auto replies = Chat(ada, "/sdc 3 77");
    const auto sets = read_.ColourSets();
    if (c.reply.empty()) {
        EXPECT_TRUE(replies.empty()) << "expected no reply, got: " << replies.front().text;
    } else {
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].text, c.reply);
        EXPECT_EQ(replies[0].colour, c.reply.ends_with(Confirmation("")) ? kGreen : kRed);
    }
    if (c.recoloured) {
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].region, 3);
        EXPECT_EQ(sets[0].colour, 77);
        EXPECT_EQ(sim::Colours(target)[3], 77);
    } else {
        EXPECT_TRUE(sets.empty()) << "the event ran";
    }
}

// Rows differ from a served one in as little as possible. The structure, the other character and
// the dead creature are on Ada's team 1001, so the team test cannot be what stops them; teams 7
// and 0 fail that test alone. In the non-ASCII row, two bytes make one UTF-16 unit and three bytes
// another, and each unit becomes a single question mark, giving R?x?. The braces row shows that a
// name is put into the text as data and not read as a placeholder.
INSTANTIATE_TEST_SUITE_P(
    Targets, TargetTest,
    ::testing::Values(
        TargetCase{"NothingAimedAt", [](sim::Player*) { return nullptr; }, kAimReply.text, false},
        TargetCase{"Structure",
                   [](sim::Player*) { return Creature({.kind = sim::ActorKind::Structure, .team = 1001}); },
                   kAimReply.text, false},
        TargetCase{"OtherPlayersCharacter",
                   [](sim::Player*) { return Creature({.kind = sim::ActorKind::Character, .team = 1001}); },
                   kAimReply.text, false},
        TargetCase{"NoCharacter",
                   [](sim::Player* ada) {
                       // Changes one field in a copy of the player's present spec and writes it
                       // back, so the name and team stay as they were.
                       sim::PlayerSpec gone = sim::SpecOf(ada);
                       gone.character = false;
                       sim::UpdatePlayer(ada, gone);
                       return nullptr;
                   },
                   kAimReply.text, false},
        TargetCase{"DeadCreature",
                   [](sim::Player*) { return Creature({.tamed_name = "Rexy", .team = 1001, .dead = true}); }, "",
                   false},
        TargetCase{"OtherTeam", [](sim::Player*) { return Creature({.tamed_name = "Rexy", .team = 7}); },
                   kOwnershipReply.text, false},
        TargetCase{"WildCreature", [](sim::Player*) { return Creature({.team = 0}); }, kOwnershipReply.text, false},
        TargetCase{"TamedName",
                   [](sim::Player*) { return Creature({.tamed_name = "Rexy", .name_tag = "Rex", .team = 1001}); },
                   Confirmation("Rexy"), true},
        TargetCase{"NameTagWhenTamedNameEmpty",
                   [](sim::Player*) { return Creature({.tamed_name = "", .name_tag = "Rex", .team = 1001}); },
                   Confirmation("Rex"), true},
        TargetCase{"SingleCharacterTamedName",
                   [](sim::Player*) { return Creature({.tamed_name = "R", .name_tag = "Rex", .team = 1001}); },
                   Confirmation("R"), true},
        TargetCase{"NonAsciiNameNarrowed",
                   [](sim::Player*) { return Creature({.tamed_name = "R\xC3\xA9x\xE2\x9C\x93", .team = 1001}); },
                   Confirmation("R?x?"), true},
        // Unit 127 is the last one kept, 128 the first turned into '?'.
        TargetCase{"Unit127Kept", [](sim::Player*) { return Creature({.tamed_name = "R\x7F", .team = 1001}); },
                   Confirmation("R\x7F"), true},
        TargetCase{"Unit128Narrowed", [](sim::Player*) { return Creature({.tamed_name = "R\xC2\x80", .team = 1001}); },
                   Confirmation("R?"), true},
        TargetCase{"BracesShownAsTheyAre", [](sim::Player*) { return Creature({.tamed_name = "{}", .team = 1001}); },
                   Confirmation("{}"), true},
        TargetCase{"NoEventStillConfirms",
                   [](sim::Player*) { return Creature({.tamed_name = "Rexy", .team = 1001, .colour_event = false}); },
                   Confirmation("Rexy"), false}),
    [](const auto& p) { return std::string(p.param.name); });

class TargetEdgeTest : public PluginTest {};

// A tamed name that is only its terminator (count 1) is empty too.
TEST_F(TargetEdgeTest, TerminatorOnlyTamedNameUsesNameTag) {
    Start(ConfigText({}));
    sim::Player* ada = sim::AddPlayer({.name = "Ada", .team = 1001});
    sim::Actor* rexy = Creature({.name_tag = "Rex", .team = 1001, .tamed_name_units = std::u16string(1, u'\0')});
    sim::SetAim(ada, rexy);
    EXPECT_EQ(ReplyText(ada, "/sdc 1 5"), Confirmation("Rex"));
}

// The player state is read again just before the team test: a player who
// leaves while the command runs gets nothing, and the event is not called.
TEST_F(TargetEdgeTest, PlayerStateVanishingMidCommandIsSilent) {
    Start(ConfigText({}));
    sim::Player* ada = sim::AddPlayer({.name = "Ada", .team = 1001});
    sim::SetAim(ada, Creature({.tamed_name = "Rexy", .team = 1001}));
    sim::SetFunctionLookupHook([ada](const char* key) {
        if (std::string_view(key) != "APrimalCharacter.IsDead()") return;
        sim::PlayerSpec leaving = sim::SpecOf(ada);
        leaving.player_state = false;
        sim::UpdatePlayer(ada, leaving);
    });
    const auto replies = Chat(ada, "/sdc 1 5");
    sim::SetFunctionLookupHook({});
    EXPECT_TRUE(replies.empty());
    EXPECT_TRUE(read_.ColourSets().empty());
}

// A host call that throws ends the command there, as one error record on the
// plugin's channel: the exception's text, or, for what is no std::exception
// (a host's own error type), the command's own words. No reply, no colour set,
// and the host goes on.
TEST_F(TargetEdgeTest, AHostCallThatThrowsEndsTheCommandWithOneErrorRecord) {
    struct HostError {};
    const struct {
        const char* name;
        void (*thrown)();
        const char* record;
    } cases[] = {
        {"std::exception", [] { throw std::runtime_error("the host refused"); }, "the host refused"},
        {"no std::exception", [] { throw HostError{}; }, "unknown error in the colour command"},
    };
    Start(ConfigText({}));
    sim::Player* ada = sim::AddPlayer({.name = "Ada", .team = 1001});
    sim::SetAim(ada, Creature({.tamed_name = "Rexy", .team = 1001}));
    // The creature's tamed name lies in a host block of its own.
    const std::int64_t world_blocks = sim::Allocations().live_blocks;
    read_.LogRecords();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SetFunctionLookupHook([&c](const char* key) {
            if (std::string_view(key) == "APrimalCharacter.IsDead()") c.thrown();
        });
        const auto replies = Chat(ada, "/sdc 1 5");
        sim::SetFunctionLookupHook({});
        EXPECT_TRUE(replies.empty());
        EXPECT_TRUE(read_.ColourSets().empty());
        const auto records = read_.LogRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, "error");
        EXPECT_EQ(records[0].payload, c.record);
        EXPECT_EQ(ReplyText(ada, "/sdc 1 5"), Confirmation("Rexy"));
        EXPECT_EQ(read_.ColourSets().size(), 1u);
        ExpectCleanHost(world_blocks);
    }
}

// Names of up to 127 units are narrowed in the working buffer; a longer one
// in a host block of its own count (its units and the terminator), freed at
// once. Either way the player reads the whole name, one longer than a 16-bit
// count reaches too.
TEST_F(TargetEdgeTest, LongNamesNarrowedInAHostBlock) {
    Start(ConfigText({}));
    sim::Player* ada = sim::AddPlayer({.name = "Ada", .team = 1001});
    const struct {
        std::size_t units;
        bool host_block;
    } cases[] = {{1, false}, {127, false}, {128, true}, {300, true}, {40000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        const std::string name(c.units, 'N');
        sim::SetAim(ada, Creature({.tamed_name = name, .team = 1001}));
        std::string reply;
        const auto trace = TraceOf([&] { reply = ReplyText(ada, "/sdc 1 5"); });
        EXPECT_EQ(reply, Confirmation(name));
        const auto blocks = std::count_if(trace.begin(), trace.end(), [&](const sim::Entry& e) {
            const auto* malloc = e.As<sim::ops::Malloc>();
            return malloc != nullptr && malloc->bytes == c.units + 1;
        });
        const auto is_freed = [&](const sim::Entry& e) {
            const auto* free = e.As<sim::ops::Free>();
            return free != nullptr && free->bytes == c.units + 1;
        };
        const auto freed = std::count_if(trace.begin(), trace.end(), is_freed);
        EXPECT_EQ(blocks, c.host_block ? 1 : 0);
        EXPECT_EQ(freed, blocks);
        // The name is narrowed before the module path is found.
        const auto narrowed = std::find_if(trace.begin(), trace.end(), is_freed);
        const auto path = std::find_if(trace.begin(), trace.end(),
                                       [](const sim::Entry& e) { return e.op() == sim::Op::ManagerRequest; });
        if (c.host_block) {
            EXPECT_LT(narrowed - trace.begin(), path - trace.begin());
        }
    }
}

}  // namespace
}  // namespace harness
