// The game objects of the stand-in world. Every object begins with an
// ObjectBase and every actor with an ActorPart, so a field of either sits at
// one offset in all objects whose class derives from its owner's class.
#pragma once

#include <cstdint>

#include "host/game.h"
#include "host/strings.h"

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
