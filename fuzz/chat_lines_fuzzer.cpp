// Chat lines from any player in any state, handed through the host's registry
// to the loaded plugin. After every input the host allocator must be balanced
// and the host must have caught no bad free; every outcome is at most one
// reply, to the sender, in refusal red or confirmation green.
//
// Input layout (missing bytes read as zero):
//   byte 0  settings: bit 0 RequireAdmin, bit 1 RequirePermission,
//           bits 2-4 the "Command" setting (kCommands)
//   byte 1  player: bit 0 admin, bit 1 holds "Hidepaint", bit 2 has a player
//           state, bit 3 has a character, bit 4 Permissions module present,
//           bit 5 the line comes from a null controller, bits 6-7 aim:
//           nothing, the creature, a structure, another player's character
//   byte 2  creature: bit 0 of the player's team, bit 1 dead, bit 2 has the
//           colour event, bit 3 the line starts with the command text,
//           bits 4-6 the line's length: 6 repeats it past 127 units (the
//           narrowing buffer, up to a hundred pieces), 7 repeats its last
//           unit past 2^16 units (one huge last word, or a long run of
//           spaces; not the whole line, whose tens of thousands of pieces
//           would cost a hundred ordinary inputs), others leave it as given
//   byte 3  n, then n UTF-16 units (little-endian): the tamed name (none: an
//           FString with no storage)
//   byte    m, then m UTF-16 units: the name tag
//   rest    the chat line as UTF-16 units: zeros and lone surrogates included
//
// Only the plugin's work is done for every input: the plugin is reloaded only
// when the settings change, the Permissions module only when its bit does,
// and the world is rebuilt only when its part of the input changes (nothing
// a command does changes what the next command reads of it). The custom
// mutator (chat_lines_mutator.cpp) keeps those bits of most new inputs as
// they are loaded, so that reloads stay rare.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/chat_lines_fuzzer.h"
#include "fuzz/coverage_relay.h"
#include "fuzz/fuzz_host.h"
#include "simhost/sim.h"
#include "harness/config.h"
#include "harness/record.h"
#include "harness/replies.h"
#include "harness/reply_places.h"

namespace {

using fuzz_support::Require;
using harness::ArgumentReply;
using harness::FixedReply;
using harness::kArgumentReplies;
using harness::kConfirmationForm;
using harness::kFixedReplies;
using harness::kGreen;
using harness::kRed;

struct CommandSetting {
    std::string text;           // the "Command" setting, UTF-8 (the config escapes what JSON must)
    std::u16string registered;  // the text the plugin registers
};

// Plain, other letter case, other word, empty (never matched), non-ASCII, a
// space inside (never matched), cut at an escaped zero, outside the BMP.
const CommandSetting kCommands[8] = {
    {"/sdc", u"/sdc"},
    {"/SDC", u"/SDC"},
    {"/paint", u"/paint"},
    {"", u""},
    {"/f\xC3\xA4rg", u"/f\u00e4rg"},
    {"/x y", u"/x y"},
    {std::string("/sdc\0tail", 9), u"/sdc"},  // the zero escape ends the command text
    {"/\xF0\x9F\xA6\x95", u"/\U0001F995"},
};

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    char16_t Unit() {
        const std::uint8_t low = Byte();
        return static_cast<char16_t>(low | (Byte() << 8));
    }
    std::u16string Units(std::size_t count) {
        count = std::min(count, (size_ - at_ + 1) / 2);
        std::u16string units(count, u'\0');
        for (char16_t& unit : units) unit = Unit();
        return units;
    }
    std::u16string Rest() { return Units((size_ - at_ + 1) / 2); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

bool Bit(std::uint8_t byte, int bit) { return (byte >> bit & 1u) != 0; }

int loaded_settings = -1;

// Reloads the plugin when the input asks for other settings.
void LoadWithSettings(std::uint8_t settings) {
    const int wanted = settings & chat_lines::kSettingsBits;
    if (wanted == loaded_settings) return;
    harness::Session& session = fuzz_support::Session();
    session.Unload();
    const CommandSetting& command = kCommands[wanted >> 2];
    session.WriteConfig(harness::ConfigText({Bit(settings, 0), Bit(settings, 1), command.text}));
    fuzz_support::LoadPlugin();
    Require(sim::RegisteredCommands() == std::vector<std::u16string>{command.registered},
            "the plugin did not register its command text");
    Require(fuzz_support::NewPluginLogRecords().empty(), "a good load wrote to the log");
    loaded_settings = wanted;
}

constexpr std::int32_t kTeam = 7;
// Each frees some eight host blocks: well past the host's quarantine.
constexpr int kWarmUpCommands = 2000;

// The input's part that the world is built from.
struct WorldKey {
    std::uint8_t player_bits = 0;
    std::uint8_t creature_bits = 0;
    std::u16string tamed_name{};
    std::u16string name_tag{};
    bool operator==(const WorldKey&) const = default;
};

WorldKey KeyOf(std::uint8_t player_bits, std::uint8_t creature_bits, const std::u16string& tamed_name,
               const std::u16string& name_tag) {
    // Player bits 4 and 5 (the Permissions module, the null controller) and
    // the creature's bits 3-7 (the line) are not the world's.
    return {static_cast<std::uint8_t>(player_bits & 0xCF), static_cast<std::uint8_t>(creature_bits & 0x07), tamed_name,
            name_tag};
}

sim::Player* BuildWorld(std::uint8_t player_bits, std::uint8_t creature_bits, const std::u16string& tamed_name,
                        const std::u16string& name_tag) {
    static WorldKey built{};
    static sim::Player* built_player = nullptr;
    WorldKey key = KeyOf(player_bits, creature_bits, tamed_name, name_tag);
    if (built_player != nullptr && key == built) return built_player;
    sim::ResetWorld();
    sim::PlayerSpec player;
    player.name = "Fuzz";
    player.eos_id = "eos-fuzz";
    player.team = kTeam;
    player.admin = Bit(player_bits, 0);
    player.permissions = {Bit(player_bits, 1) ? "Hidepaint" : "Other"};
    player.player_state = Bit(player_bits, 2);
    player.character = Bit(player_bits, 3);
    sim::Player* p = sim::AddPlayer(player);

    sim::ActorSpec creature;
    creature.id = "Dino";
    creature.team = Bit(creature_bits, 0) ? kTeam : kTeam + 1;
    creature.dead = Bit(creature_bits, 1);
    creature.colour_event = Bit(creature_bits, 2);
    creature.name_tag = sim::ToUtf8(name_tag);
    if (!tamed_name.empty()) creature.tamed_name_units = tamed_name;
    sim::Actor* dino = sim::AddActor(creature);

    sim::ActorSpec structure;
    structure.id = "Hut";
    structure.kind = sim::ActorKind::Structure;
    structure.team = kTeam;
    sim::Actor* hut = sim::AddActor(structure);

    sim::ActorSpec other;
    other.id = "Bob";
    other.kind = sim::ActorKind::Character;
    other.team = kTeam;
    sim::Actor* bob = sim::AddActor(other);

    sim::Actor* const aims[4] = {nullptr, dino, hut, bob};
    sim::SetAim(p, aims[player_bits >> 6]);
    built = std::move(key);
    built_player = p;
    return p;
}

std::u16string BuildLine(std::uint8_t creature_bits, const std::u16string& rest) {
    std::u16string line = Bit(creature_bits, 3) ? kCommands[loaded_settings >> 2].registered : u"";
    line += rest;
    if (line.empty()) return line;
    const int length_mode = creature_bits >> 4 & 7;
    if (length_mode == 6) {
        const std::u16string once = line;
        while (line.size() < 200) line += once;
    } else if (length_mode == 7) {
        line.resize(std::max(line.size(), (std::size_t{1} << 16) + 3), line.back());
    }
    return line;
}

// Every reply is an entry of the catalogue, in that entry's colour: a refusal
// red, the confirmation green.
void CheckReply(const sim::ops::Reply& reply, AShooterPlayerController* sender) {
    Require(reply.controller == sender, "a reply went to another controller than the sender");
    Require(reply.colour == kGreen || reply.colour == kRed, "a reply is neither refusal red nor confirmation green");
    for (const FixedReply& entry : kFixedReplies) {
        if (reply.text == entry.text && reply.colour == entry.colour) return;
    }
    for (const ArgumentReply& entry : kArgumentReplies) {
        if (entry.Matches(reply.text) && reply.colour == entry.colour) return;
    }
    fuzz_support::Finding(harness::UnknownReplyNote(reply.text, reply.colour));
}

}  // namespace

namespace chat_lines {
int LoadedSettings() { return loaded_settings; }
}  // namespace chat_lines

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sim::SetAbortOnFault(true);
    fuzz_support::Session();
    sim::SetPermissionsModule(true);
    LoadWithSettings(0);
    // The host allocator keeps freed blocks in a quarantine of fixed size;
    // until it is full, each free holds one more record. Filled here, with
    // commands that free a few host blocks each, libFuzzer's count of
    // mallocs and frees sees a balanced input as balanced from the first
    // input on, and runs its leak check only where something stayed.
    sim::Player* player = BuildWorld(0x4D, 0x05, u"Rexy", u"");
    const std::int64_t live_before = sim::Allocations().live_blocks;
    for (int i = 0; i < kWarmUpCommands; ++i) {
        sim::SendChat(player, u"/sdc 2 45");
        Require(harness::Faults(fuzz_support::NewEntries()).empty(), "a warm-up command caused a fault");
    }
    Require(sim::Allocations().live_blocks == live_before, "the warm-up commands left host-allocator blocks live");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::BeginInput();
    Reader in(data, size);
    const std::uint8_t settings = in.Byte();
    const std::uint8_t player_bits = in.Byte();
    const std::uint8_t creature_bits = in.Byte();
    const std::u16string tamed_name = in.Units(in.Byte());
    const std::u16string name_tag = in.Units(in.Byte());
    const std::u16string rest = in.Rest();

    LoadWithSettings(settings);
    const bool permissions = (player_bits & chat_lines::kPermissionsBit) != 0;
    if (sim::PermissionsModulePresent() != permissions) sim::SetPermissionsModule(permissions);
    sim::Player* player = BuildWorld(player_bits, creature_bits, tamed_name, name_tag);
    AShooterPlayerController* sender = Bit(player_bits, 5) ? nullptr : sim::ControllerOf(player);
    const std::u16string line = BuildLine(creature_bits, rest);

    const harness::Session::Sent sent = fuzz_support::Session().ChatFrom(sender, line);
    Require(sent.blocks_left == 0, "the command left host-allocator blocks live");
    const auto record = fuzz_support::NewEntries();
    Require(harness::Faults(record).empty(), "the host caught a fault");

    const auto replies = harness::Replies(record);
    Require(replies.size() <= 1, "one command gave more than one reply");
    for (const auto& reply : replies) CheckReply(reply, sender);
    const auto colour_sets = harness::ColourSets(record);
    Require(colour_sets.size() <= 1, "one command set more than one colour");
    Require(colour_sets.empty() || (replies.size() == 1 && kConfirmationForm.Matches(replies[0].text)),
            "a colour was set without a confirmation");
    Require(fuzz_support::PluginLogRecords(record).empty(), "a command wrote to the log");
    fuzz_support::EndInput();
    return 0;
}
