// The test side's world: one player, Ada, aiming at her tamed Rexy, and a
// gallery of other actors to aim at.
#pragma once

#include <string>

#include "simhost/sim/world.h"

namespace testing_support {

// Ada (team 1001, eos id "eos-ada") aiming at Rexy (tamed name "Rexy", name
// tag "Rex", team 1001); Wild, a creature of no team; Hut, a structure, and
// Bob, a character, both of team 1001; Dead, a dead creature of team 1001.
struct DefaultWorld {
    sim::Player* ada;
    sim::Actor* rexy;
    sim::Actor* wild;
    sim::Actor* hut;
    sim::Actor* bob;
    sim::Actor* dead;
};
// Adds the default world to the stand-in's (the caller resets it first).
DefaultWorld BuildDefaultWorld();

// Grants or takes back a permission of the player's, as the Permissions
// plugin's holder list would change: a permission the player holds already
// is not added again, and one taken back is gone however often it was held
// (the simulated server's .grant and .revoke are these).
void Grant(sim::Player* player, const std::string& permission);
void Revoke(sim::Player* player, const std::string& permission);

}  // namespace testing_support
