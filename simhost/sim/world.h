// The stand-in world: its players and actors and what they aim at. The
// colours the plugin set are in the record (simhost/sim/record.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/game.h"
#include "simhost/sim/api.h"

namespace sim {

enum class ActorKind { Creature, Structure, Character };

struct PlayerSpec {
    std::string name{};    // UTF-8
    std::string eos_id{};  // empty: a unique one is made
    std::int32_t team = 0;
    bool admin = false;
    std::vector<std::string> permissions{};  // granted permissions
    bool player_state = true;
    bool character = true;
};

struct ActorSpec {
    std::string id{};  // the world's own name for it
    ActorKind kind = ActorKind::Creature;
    std::string tamed_name{};  // UTF-8; "" gives an FString with count 0
    std::string name_tag{};    // UTF-8; "" gives the empty FName
    std::int32_t team = 0;
    bool dead = false;
    bool colour_event = true;  // has "ForceUpdateColorSets"
    std::array<std::int32_t, 6> colours{};
    // Raw UTF-16 storage of the tamed name in place of tamed_name: the units,
    // plus a terminator unless they end with a zero unit already, so a single
    // zero unit gives count 1 (the terminator alone). SpecOf leaves it empty,
    // and UpdateActor keeps the storage when the text is unchanged.
    std::optional<std::u16string> tamed_name_units{};
};

// Creatures are of a class derived from APrimalDinoCharacter; structures and
// characters are not. A creature's name tag as FName.ToString gives it: an
// empty tag is the None name, whose text is "None" as in the game. Names
// compare with letter case, so a misspelt event name finds no function.
struct Player;  // opaque world handles
struct Actor;

// Empties the world (players, actors); the record stays (sim::Reset empties
// both).
SIM_API void ResetWorld();
SIM_API Player* AddPlayer(const PlayerSpec& spec);
SIM_API Actor* AddActor(const ActorSpec& spec);
SIM_API Player* FindPlayer(const std::string& name);
SIM_API Actor* FindActor(const std::string& id);
SIM_API std::vector<Player*> Players();
SIM_API std::vector<Actor*> Actors();
SIM_API AShooterPlayerController* ControllerOf(Player* player);
SIM_API Player* PlayerOf(const AShooterPlayerController* controller);  // null if unknown
SIM_API AActor* ActorObject(Actor* actor);

SIM_API PlayerSpec SpecOf(const Player* player);  // as the world holds it now
SIM_API ActorSpec SpecOf(const Actor* actor);
SIM_API std::string AimOf(const Player* player);  // actor id, or "" for none

// Changes to the world; each keeps the game objects consistent.
SIM_API void SetAim(Player* player, Actor* target);  // null: aims at nothing
// Gives a player or an actor the whole record: take SpecOf, change what
// should change, hand it back. A player's name and an actor's id and kind
// cannot change (a record naming another is a fault, and changes nothing);
// an eos_id is taken as given, "" included. Fields of a kind the actor is
// not (a structure's tamed name) are left alone.
SIM_API void UpdatePlayer(Player* player, const PlayerSpec& spec);
SIM_API void UpdateActor(Actor* actor, const ActorSpec& spec);
SIM_API std::array<std::int32_t, 6> Colours(const Actor* actor);

}  // namespace sim
