// World files: the players and actors a run starts with, as JSON.
//   {"players": [{"name", "eos_id", "team", "admin", "permissions", "aim",
//                 "player_state", "character"}],
//    "actors": [{"id", "kind", "tamed_name", "name_tag", "team", "dead",
//                "colour_event", "colours"}],
//    "permissions_module": true}
// Every field but a player's "name" and an actor's "id" is optional.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simhost/sim.h"

namespace harness {

struct WorldPlayer {
    sim::PlayerSpec spec;
    std::string aim;  // actor id, "" for none
};

struct World {
    std::vector<WorldPlayer> players;
    std::vector<sim::ActorSpec> actors;
    bool permissions_module = true;
};

// A world file that cannot be used; what() names the field and the fault.
struct WorldError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads and checks a world file's text: text that is no JSON, a key given
// twice in one object, unknown fields, wrong types, two players of one name
// or one eos_id, two actors of one id and aims at unknown actors are errors.
World ParseWorldText(const std::string& text);
World ParseWorld(const nlohmann::json& document);

// Replaces the stand-in host's world with this one.
void BuildWorld(const World& world);

// The world's players and actors added to the stand-in's, with their aims,
// each in the world's order; the rest of the stand-in's world is left as it is.
struct AddedWorld {
    std::vector<sim::Player*> players;
    std::vector<sim::Actor*> actors;
};
AddedWorld AddWorld(const World& world);

// The stand-in host's world as it is now, in the world file's layout.
nlohmann::ordered_json DescribeWorld();

// Sets one world-file field of a player, an actor or the world itself: the
// record as a world file holds it, that field replaced by the value as typed
// after .set, read back as a world file is read. The value is JSON, except
// that a text field takes unquoted text as it is and an aim takes "none" for
// nothing. Throws WorldError ("FIELD: what is wrong") for a field that does
// not exist or cannot change, a value that is not JSON or that a world file
// could not hold, an aim at no actor, or an eos_id another player has.
void SetPlayerField(sim::Player* player, const std::string& field, const std::string& typed);
void SetActorField(sim::Actor* actor, const std::string& field, const std::string& typed);
void SetWorldField(const std::string& field, const std::string& typed);

}  // namespace harness
