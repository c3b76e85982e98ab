// The game objects of the stand-in world and the world's records of them.
// Every object begins with an ObjectBase and every actor with an ActorPart,
// so a field of either sits at one offset in all objects whose class derives
// from its owner's class.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/game.h"
#include "host/strings.h"
#include "simhost/sim/world.h"

namespace sim {
struct Player;
struct Actor;
}  // namespace sim

namespace sim::game {

struct Class;

// UObjectBase. The class pointer sits at a non-zero offset, as in the game.
struct ObjectBase {
    const void* vtable = nullptr;
    std::int32_t flags = 0;
    std::int32_t index = 0;
    const Class* class_private = nullptr;
    FName name{};
    const void* outer = nullptr;
};

// UClass, a UStruct: its parent chain is what IsChildOf walks.
struct Class {
    ObjectBase object;
    const char* name;
    const Class* super;
};

struct Function {
    ObjectBase object;
    FName name{};
    const void* owner = nullptr;  // the object it belongs to
};

// AActor with UPrimalActor's fields; controllers are actors too.
struct ActorPart {
    ObjectBase object;
    std::uint8_t reserved[24]{};
    std::int32_t targeting_team = 0;
    std::int32_t reserved_after = 0;
};

struct PlayerState {
    ActorPart actor;
};

// The neighbours of the admin bit are set, so that reading more than the
// bit-field's one bit is seen as a wrong answer.
inline constexpr std::uint32_t kAdminBit = 5;
inline constexpr std::uint32_t kOtherControllerFlags = 0x0000'0F11u;

struct Controller {
    ActorPart actor;
    PlayerState* player_state = nullptr;  // "AController.PlayerState"
    std::uint32_t reserved = 0;
    std::uint32_t flags = kOtherControllerFlags;  // holds "bIsAdmin"
    Player* player = nullptr;
};

struct Character {
    ActorPart actor;
    bool dead = false;
    const ActorPart* aim = nullptr;  // what it aims at, or null
};

struct Creature {
    Character character;
    FString tamed_name;  // storage is the world's own
    FName name_tag{};
    Function colour_event;  // "ForceUpdateColorSets", when has_colour_event
    bool has_colour_event = true;
    std::int32_t colours[6]{};
};

struct Structure {
    ActorPart actor;
};

struct ClassTable {
    Class object, struct_, class_, function, actor, controller, player_controller, primal_player_controller,
        shooter_player_controller, player_state, pawn, character, primal_character, dino, rex, shooter_character,
        structure;
};
const ClassTable& Classes();
bool IsClassObject(const void* p);
// Whether cls is parent or one of its descendants.
bool IsChildOf(const Class* cls, const Class* parent);

}  // namespace sim::game

// ---- the world's records -----------------------------------------------------

namespace sim {

struct Player {
    std::string name;
    std::string eos_id;
    std::vector<std::string> permissions;
    bool character_present = true;
    Actor* aim = nullptr;
    game::Controller controller;
    game::PlayerState state;
    game::Character character;
};

struct Actor {
    std::string id;
    ActorKind kind = ActorKind::Creature;
    std::unique_ptr<game::Creature> creature;    // kind Creature
    std::unique_ptr<game::Structure> structure;  // kind Structure
    std::unique_ptr<game::Character> character;  // kind Character
    game::ActorPart* part = nullptr;             // the object, whatever its kind
};

namespace detail {

struct World {
    std::shared_mutex mutex;
    std::vector<std::unique_ptr<Player>> players;
    std::vector<std::unique_ptr<Actor>> actors;
    std::unordered_set<const void*> objects;  // every live game object but the classes
    std::unordered_map<const void*, Player*> by_controller;
    std::unordered_map<const void*, Actor*> by_object;
    std::unordered_map<std::string, Player*> by_name;    // the first player of each name
    std::unordered_map<std::string, Actor*> by_id;       // the first actor of each id
    std::unordered_map<std::string, Player*> by_eos_id;  // the first player of each eos id
    std::uint64_t eos_ids_made = 0;
};

World& TheWorld();

// The object at p when it is a live game object whose class is cls or
// derives from it; otherwise a fault that names where, and null.
const game::ObjectBase* CheckedObject(const void* p, const game::Class& cls, const char* where);

}  // namespace detail
}  // namespace sim
