#include "harness/world.h"

#include <algorithm>

namespace testing_support {

DefaultWorld BuildDefaultWorld() {
    DefaultWorld world{};
    world.ada = sim::AddPlayer({.name = "Ada", .eos_id = "eos-ada", .team = 1001});
    world.rexy = sim::AddActor({.id = "Rexy", .tamed_name = "Rexy", .name_tag = "Rex", .team = 1001});
    world.wild = sim::AddActor({.id = "Wild", .team = 0});
    world.hut = sim::AddActor({.id = "Hut", .kind = sim::ActorKind::Structure, .team = 1001});
    world.bob = sim::AddActor({.id = "Bob", .kind = sim::ActorKind::Character, .team = 1001});
    world.dead = sim::AddActor({.id = "Dead", .team = 1001, .dead = true});
    sim::SetAim(world.ada, world.rexy);
    return world;
}

void Grant(sim::Player* player, const std::string& permission) {
    sim::PlayerSpec spec = sim::SpecOf(player);
    if (std::find(spec.permissions.begin(), spec.permissions.end(), permission) != spec.permissions.end()) return;
    spec.permissions.push_back(permission);
    sim::UpdatePlayer(player, spec);
}

void Revoke(sim::Player* player, const std::string& permission) {
    sim::PlayerSpec spec = sim::SpecOf(player);
    std::erase(spec.permissions, permission);
    sim::UpdatePlayer(player, spec);
}

}  // namespace testing_support
