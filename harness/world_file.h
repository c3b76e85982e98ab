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

// Each record as a world file holds it, every field written (the world with
// its players and actors).
nlohmann::ordered_json RecordJson(const WorldPlayer& player);
nlohmann::ordered_json RecordJson(const sim::ActorSpec& actor);
nlohmann::ordered_json RecordJson(const World& world);

// A record read from that layout with every check a world file's record
// gets; throws WorldError ("FIELD: what is wrong").
void ReadRecord(const nlohmann::json& object, WorldPlayer& out);
void ReadRecord(const nlohmann::json& object, sim::ActorSpec& out);
void ReadRecord(const nlohmann::json& object, World& out);

// The error of a key that no record of the kind ("player", "actor",
// "world") has: "KEY: is not a player field".
WorldError NotAField(const std::string& key, const char* record);

// What every number of a world is: "every number of a world is a whole
// number from -2147483648 to 2147483647".
const std::string& WorldNumbers();

}  // namespace harness
