// The world's players and actors, and the changes tests make to them. Every
// change runs as the world's own work: its blocks are the world's and nothing
// of it is traced.
#include <algorithm>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "simhost/internal.h"
#include "simhost/objects.h"

namespace sim {

using detail::TheWorld;
using detail::WorldScope;
using game::Classes;

namespace detail {

// Made on first use and never destroyed, so the world's objects keep their addresses through
// process exit.
World& TheWorld() {
    static auto* world = new World;
    return *world;
}

// Tests in an order that lets each step rely on the one before: not null, then known to the world,
// then of class cls or one derived from it. A null result means a fault was raised.
const game::ObjectBase* CheckedObject(const void* p, const game::Class& cls, const char* where) {
    if (p == nullptr) {
        Fault(fmt::format("{}: null object", where));
        return nullptr;
    }
    // Class objects are not in w.objects, so they skip the lookup. For other pointers this takes
    // w.mutex, so a thread that already holds it must not call here.
    if (!game::IsClassObject(p)) {
        World& w = TheWorld();
        const std::shared_lock lock(w.mutex);
        if (w.objects.count(p) == 0) {
            Fault(fmt::format("{}: {} is no object of the world", where, p));
            return nullptr;
        }
    }
    // Only now is the pointer read. The cast needs the ObjectBase to sit at the very start of each
    // object put into w.objects.
    const auto* object = static_cast<const game::ObjectBase*>(p);
    if (!game::IsChildOf(object->class_private, &cls)) {
        Fault(fmt::format("{}: {} is a {}, not a {}", where, p, object->class_private->name, cls.name));
        return nullptr;
    }
    return object;
}

}  // namespace detail

namespace {

void InitObject(game::ObjectBase& object, const game::Class& cls) { object.class_private = &cls; }

// Changes the one bit and keeps the other flags.
void SetAdminBit(game::Controller& c, bool admin) {
    if (admin) {
        c.flags |= 1u << game::kAdminBit;
    } else {
        c.flags &= ~(1u << game::kAdminBit);
    }
}

// A creature contains its character part, while a character actor owns one directly. A structure
// has neither and gives null.
game::Character* CharacterOf(Actor* a) {
    if (a->creature) return &a->creature->character;
    return a->character.get();
}

// The tamed name a record gives: its raw units when it has them, with a
// terminator added unless they end with a zero unit; else its UTF-8 text.
FString TamedNameOf(const ActorSpec& spec) {
    if (!spec.tamed_name_units) return detail::MakeFString(FromUtf8(spec.tamed_name));
    const std::u16string& units = *spec.tamed_name_units;
    // A single zero unit counts as terminated and is stored as it is, with count 1; MakeFString
    // would add another and give 2. With no units back() is not called and the name has count 0.
    const bool terminated = !units.empty() && units.back() == u'\0';
    return terminated ? detail::MakeFStringExact(units) : detail::MakeFString(units);
}

// The None name reads as "", the same text that made it, so a record from SpecOf can be handed
// back without changing the tag.
std::string NameTagText(const game::Creature& c) {
    return detail::IsNone(c.name_tag) ? std::string() : ToUtf8(detail::NameText(c.name_tag));
}

// Points the id's entry at the first player of that id, in the world's order.
void IndexEosId(detail::World& w, const std::string& eos_id) {
    // Erasing first and then scanning handles ids shared by several players: when the first holder
    // gives up an id, the entry moves to the next one. If nobody holds it, it stays out of the
    // index.
    w.by_eos_id.erase(eos_id);
    for (const auto& p : w.players) {
        if (p->eos_id == eos_id) {
            w.by_eos_id.emplace(eos_id, p.get());
            return;
        }
    }
}

// The new name arrives already made, so if making it throws, the old one is still in place. The
// old storage is then released as the host's own, without a trace entry.
void ReplaceTamedName(game::Creature& creature, FString name) {
    const WorldScope scope;
    detail::ReleaseFString(creature.tamed_name);
    creature.tamed_name = std::move(name);
}

}  // namespace

void ResetWorld() {
    detail::World& w = TheWorld();
    {
        const std::unique_lock lock(w.mutex);
        const WorldScope scope;
        // The names go back through the untraced release while their creatures still exist.
        for (auto& a : w.actors) {
            if (a->creature) detail::ReleaseFString(a->creature->tamed_name);
        }
        // This destroys the players and actors, so handles from before now dangle. The indexes are
        // emptied under the same lock, so no lookup can return one of them. The counter for made
        // EOS ids is not reset.
        w.actors.clear();
        w.players.clear();
        w.objects.clear();
        w.by_controller.clear();
        w.by_object.clear();
        w.by_name.clear();
        w.by_id.clear();
        w.by_eos_id.clear();
    }
}

Player* AddPlayer(const PlayerSpec& spec) {
    detail::World& w = TheWorld();
    const std::unique_lock lock(w.mutex);
    const WorldScope scope;
    auto player = std::make_unique<Player>();
    Player* p = player.get();
    p->name = spec.name;
    // A made id is "0002" and the counter as 28 hex digits, 32 characters in all; a counter of 10
    // ends in "00a". A given id is taken as it is, even if another player has it.
    p->eos_id = spec.eos_id.empty() ? fmt::format("0002{:028x}", ++w.eos_ids_made) : spec.eos_id;
    p->permissions = spec.permissions;
    // The character object exists either way; only this flag says whether the player has it. The
    // player state works alike, through the controller's pointer to it, so UpdatePlayer can switch
    // both without allocating.
    p->character_present = spec.character;
    InitObject(p->controller.actor.object, Classes().shooter_player_controller);
    InitObject(p->state.actor.object, Classes().player_state);
    InitObject(p->character.actor.object, Classes().shooter_character);
    p->controller.actor.targeting_team = spec.team;
    p->character.actor.targeting_team = spec.team;
    p->controller.player_state = spec.player_state ? &p->state : nullptr;
    p->controller.player = p;
    SetAdminBit(p->controller, spec.admin);
    // All three are registered, even a state or character that is switched off. Their addresses
    // hold because the Player is on the heap and only its owning pointer moves into the list.
    w.objects.insert({&p->controller, &p->state, &p->character});
    w.by_controller[&p->controller] = p;
    // emplace keeps an existing entry, so with a repeated name or EOS id the first player is the
    // one found, though both are in the list.
    w.by_name.emplace(p->name, p);
    w.by_eos_id.emplace(p->eos_id, p);
    w.players.push_back(std::move(player));
    return p;
}

Actor* AddActor(const ActorSpec& spec) {
    detail::World& w = TheWorld();
    const std::unique_lock lock(w.mutex);
    const WorldScope scope;
    auto actor = std::make_unique<Actor>();
    Actor* a = actor.get();
    a->id = spec.id;
    a->kind = spec.kind;
    // Each case makes exactly one of creature, structure and character, and points part at the
    // actor inside it. Later code uses part for what all kinds share and tests the owning pointers
    // for the rest.
    switch (spec.kind) {
        case ActorKind::Creature: {
            a->creature = std::make_unique<game::Creature>();
            game::Creature& c = *a->creature;
            InitObject(c.character.actor.object, Classes().rex);
            c.character.dead = spec.dead;
            c.tamed_name = TamedNameOf(spec);
            c.name_tag = detail::InternName(FromUtf8(spec.name_tag), true);
            InitObject(c.colour_event.object, Classes().function);
            c.colour_event.name = detail::InternName(u"ForceUpdateColorSets", true);
            // Ties the function to its creature, so that the creature can be found from the
            // function object.
            c.colour_event.owner = &c;
            c.has_colour_event = spec.colour_event;
            std::copy(spec.colours.begin(), spec.colours.end(), c.colours);
            a->part = &c.character.actor;
            // The event is an object of its own and is registered even when has_colour_event is
            // false.
            w.objects.insert(&c.colour_event);
            break;
        }
        case ActorKind::Structure:
            a->structure = std::make_unique<game::Structure>();
            InitObject(a->structure->actor.object, Classes().structure);
            a->part = &a->structure->actor;
            break;
        case ActorKind::Character:
            a->character = std::make_unique<game::Character>();
            InitObject(a->character->actor.object, Classes().shooter_character);
            a->character->dead = spec.dead;
            a->part = &a->character->actor;
            break;
    }
    // Needs part, so it has to come after the switch.
    a->part->targeting_team = spec.team;
    w.objects.insert(a->part);
    w.by_object[a->part] = a;
    // As with players, the first actor of a repeated id stays the one found.
    w.by_id.emplace(a->id, a);
    w.actors.push_back(std::move(actor));
    return a;
}

// The lock covers only the lookup. The handle returned is not kept alive by it, and ResetWorld
// leaves it dangling.
Player* FindPlayer(const std::string& name) {
    detail::World& w = TheWorld();
    const std::shared_lock lock(w.mutex);
    const auto it = w.by_name.find(name);
    return it == w.by_name.end() ? nullptr : it->second;
}

Actor* FindActor(const std::string& id) {
    detail::World& w = TheWorld();
    const std::shared_lock lock(w.mutex);
    const auto it = w.by_id.find(id);
    return it == w.by_id.end() ? nullptr : it->second;
}

// A copy of the handles in the order the players were added; players added later do not appear in
// it.
std::vector<Player*> Players() {
    detail::World& w = TheWorld();
    const std::shared_lock lock(w.mutex);
    std::vector<Player*> all;
    for (auto& p : w.players) all.push_back(p.get());
    return all;
}

std::vector<Actor*> Actors() {
    detail::World& w = TheWorld();
    const std::shared_lock lock(w.mutex);
    std::vector<Actor*> all;
    for (auto& a : w.actors) all.push_back(a.get());
    return all;
}

// The plugin's controller pointer is the address of the controller inside the Player, the same
// address that keys by_controller.
AShooterPlayerController* ControllerOf(Player* player) {
    return player != nullptr ? reinterpret_cast<AShooterPlayerController*>(&player->controller) : nullptr;
}

// The pointer is only compared, never read, so null or a foreign address simply finds nothing.
Player* PlayerOf(const AShooterPlayerController* controller) {
    detail::World& w = TheWorld();
    const std::shared_lock lock(w.mutex);
    const auto it = w.by_controller.find(controller);
    return it == w.by_controller.end() ? nullptr : it->second;
}

AActor* ActorObject(Actor* actor) { return actor != nullptr ? reinterpret_cast<AActor*>(actor->part) : nullptr; }

PlayerSpec SpecOf(const Player* p) {
    const std::shared_lock lock(TheWorld().mutex);
    PlayerSpec spec;
    spec.name = p->name;
    spec.eos_id = p->eos_id;
    spec.team = p->controller.actor.targeting_team;
    // The shift binds tighter than the &, so this brings the admin bit down to bit 0 and tests it
    // there.
    spec.admin = (p->controller.flags >> game::kAdminBit & 1u) != 0;
    spec.permissions = p->permissions;
    spec.player_state = p->controller.player_state != nullptr;
    spec.character = p->character_present;
    return spec;
}

ActorSpec SpecOf(const Actor* a) {
    const std::shared_lock lock(TheWorld().mutex);
    ActorSpec spec;
    spec.id = a->id;
    spec.kind = a->kind;
    spec.team = a->part->targeting_team;
    if (a->creature) {
        const game::Creature& c = *a->creature;
        // Only the text before the first zero unit is reported, so count 0 and count 1 with a lone
        // terminator both read as "".
        spec.tamed_name = ToUtf8(detail::UnitsOf(c.tamed_name));
        spec.name_tag = NameTagText(c);
        spec.dead = c.character.dead;
        spec.colour_event = c.has_colour_event;
        std::copy(std::begin(c.colours), std::end(c.colours), spec.colours.begin());
    } else {
        // Cleared explicitly, because a fresh ActorSpec starts with true.
        spec.colour_event = false;
        if (a->character) spec.dead = a->character->dead;
    }
    return spec;
}

std::string AimOf(const Player* player) {
    const std::shared_lock lock(TheWorld().mutex);
    return player->aim != nullptr ? player->aim->id : std::string();
}

void SetAim(Player* player, Actor* target) {
    const std::unique_lock lock(TheWorld().mutex);
    player->aim = target;
    // The aim is held twice, as the world's handle for AimOf and as the object pointer on the
    // character; the two must change together.
    player->character.aim = target != nullptr ? target->part : nullptr;
}

void UpdatePlayer(Player* player, const PlayerSpec& spec) {
    // Refused before anything is touched, since by_name is keyed by the name and is not updated
    // here.
    if (spec.name != player->name) {
        detail::Fault(
            fmt::format("UpdatePlayer: a player's name cannot change (\"{}\" to \"{}\")", player->name, spec.name));
        return;
    }
    detail::World& w = TheWorld();
    const std::unique_lock lock(w.mutex);
    const WorldScope scope;
    if (spec.eos_id != player->eos_id) {
        // The player must carry the new id before the scans, or the old id would find this player
        // again. If A and B share "x" and A takes "y", "x" then leads to B, and "y" to the first
        // player holding it.
        const std::string old_id = std::exchange(player->eos_id, spec.eos_id);
        IndexEosId(w, old_id);
        IndexEosId(w, spec.eos_id);
    }
    player->permissions = spec.permissions;
    player->character_present = spec.character;
    player->controller.actor.targeting_team = spec.team;
    player->character.actor.targeting_team = spec.team;
    player->controller.player_state = spec.player_state ? &player->state : nullptr;
    SetAdminBit(player->controller, spec.admin);
}

void UpdateActor(Actor* actor, const ActorSpec& spec) {
    // by_id is keyed by the id, and the kind decided which object AddActor made, so neither can
    // change in place.
    if (spec.id != actor->id || spec.kind != actor->kind) {
        detail::Fault(
            fmt::format("UpdateActor: an actor's id and kind cannot change (\"{}\" to \"{}\")", actor->id, spec.id));
        return;
    }
    const std::unique_lock lock(TheWorld().mutex);
    const WorldScope scope;
    actor->part->targeting_team = spec.team;
    // A structure has no character part, so its dead value is ignored.
    if (game::Character* c = CharacterOf(actor)) c->dead = spec.dead;
    if (!actor->creature) return;
    game::Creature& c = *actor->creature;
    // An unchanged text keeps the name's storage as it is.
    if (spec.tamed_name_units || spec.tamed_name != ToUtf8(detail::UnitsOf(c.tamed_name))) {
        ReplaceTamedName(c, TamedNameOf(spec));
    }
    if (spec.name_tag != NameTagText(c)) c.name_tag = detail::InternName(FromUtf8(spec.name_tag), true);
    c.has_colour_event = spec.colour_event;
    std::copy(spec.colours.begin(), spec.colours.end(), std::begin(c.colours));
}

std::array<std::int32_t, 6> Colours(const Actor* actor) {
    const std::shared_lock lock(TheWorld().mutex);
    // Stays all zeros for an actor that is not a creature.
    std::array<std::int32_t, 6> colours{};
    if (actor->creature)
        std::copy(std::begin(actor->creature->colours), std::end(actor->creature->colours), colours.begin());
    return colours;
}

}  // namespace sim
