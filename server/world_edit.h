// The world edited while the server runs: .show prints it, .set changes one
// field of it. Both go through the world file's own layout (harness/
// world_file.h), so that .show prints a world file and a value .set takes is
// one a world file may hold, with the same error.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "simhost/sim.h"

namespace server {

// The stand-in host's world as it is now, in the world file's layout.
nlohmann::ordered_json DescribeWorld();

// Sets one world-file field of a player, an actor or the world itself: the
// record as a world file holds it, that field replaced by the value as typed
// after .set, read back as a world file is read. The value is JSON, except
// that a text field takes unquoted text as it is and an aim takes "none" for
// nothing. Throws harness::WorldError ("FIELD: what is wrong") for a field
// that does not exist or cannot change, a value that is not JSON or that a
// world file could not hold, an aim at no actor, or an eos_id another player
// has.
void SetPlayerField(sim::Player* player, const std::string& field, const std::string& typed);
void SetActorField(sim::Actor* actor, const std::string& field, const std::string& typed);
void SetWorldField(const std::string& field, const std::string& typed);

}  // namespace server
