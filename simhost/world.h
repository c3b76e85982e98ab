// The stand-in world's records and the host's checked access to its objects.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "simhost/objects.h"
#include "simhost/sim/world.h"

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
    std::vector<ColourSet> colour_sets;
    std::uint64_t eos_ids_made = 0;
};

World& TheWorld();

// The object at p when it is a live game object whose class is cls or
// derives from it; otherwise a fault that names where, and null.
const game::ObjectBase* CheckedObject(const void* p, const game::Class& cls, const char* where);

}  // namespace detail
}  // namespace sim
