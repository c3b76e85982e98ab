// The default world, one world file's text: one player, Ada, aiming at her
// tamed Rexy, and a gallery of other actors to aim at. The tests, the
// benchmarks and the server all start from it.
#pragma once

#include <string>

#include "harness/world_file.h"
#include "simhost/sim/world.h"

namespace harness {

// Ada (team 1001, eos id "eos-ada") aiming at Rexy (tamed name "Rexy", name
// tag "Rex", team 1001); Wild, a creature of no team; Hut, a structure, and
// Bob, a character, both of team 1001; Dead, a dead creature of team 1001.
extern const char* const kDefaultWorldText;

// The default world as a world file gives it.
World DefaultWorldFile();

struct DefaultWorld {
    sim::Player* ada;
    sim::Actor* rexy;
    sim::Actor* wild;
    sim::Actor* hut;
    sim::Actor* bob;
    sim::Actor* dead;
};
// Adds the default world's players and actors to the stand-in's (the caller
// resets it first; whether the Permissions module is there is left as it is).
DefaultWorld BuildDefaultWorld();

// Grants or takes back a permission of the player's, as the Permissions
// plugin's holder list would change: a permission the player holds already
// is not added again, and one taken back is gone however often it was held
// (the simulated server's .grant and .revoke are these).
void Grant(sim::Player* player, const std::string& permission);
void Revoke(sim::Player* player, const std::string& permission);

}  // namespace harness
