/*
 * Builds the default world from JSON text held in the program, and changes a player's permissions
 * by reading the whole spec, editing it and writing it back.
 */
#include "harness/world.h"

#include <algorithm>

namespace harness {

const char* const kDefaultWorldText = R"({
  "players": [{"name": "Ada", "eos_id": "eos-ada", "team": 1001, "aim": "Rexy"}],
  "actors": [
    {"id": "Rexy", "tamed_name": "Rexy", "name_tag": "Rex", "team": 1001},
    {"id": "Wild"},
    {"id": "Hut", "kind": "structure", "team": 1001},
    {"id": "Bob", "kind": "character", "team": 1001},
    {"id": "Dead", "team": 1001, "dead": true}
  ]
})";

World DefaultWorldFile() { return ParseWorldText(kDefaultWorldText); }

DefaultWorld BuildDefaultWorld() {
    // Parsed on the first call and kept; each call still adds new players and actors.
    static const World world = DefaultWorldFile();
    const AddedWorld added = AddWorld(world);
    // The indices follow the order of the text above, so reordering its actors means changing them
    // here too.
    return {added.players[0], added.actors[0], added.actors[1], added.actors[2], added.actors[3], added.actors[4]};
}

void Grant(sim::Player* player, const std::string& permission) {
    sim::PlayerSpec spec = sim::SpecOf(player);
    if (std::find(spec.permissions.begin(), spec.permissions.end(), permission) != spec.permissions.end()) return;
    spec.permissions.push_back(permission);
    sim::UpdatePlayer(player, spec);
}

void Revoke(sim::Player* player, const std::string& permission) {
    sim::PlayerSpec spec = sim::SpecOf(player);
    // Removes every copy of the permission; when there is none, the spec is written back as it
    // was.
    std::erase(spec.permissions, permission);
    sim::UpdatePlayer(player, spec);
}

}  // namespace harness
