// Small builders of world entries for the stand-in's tests.
#pragma once

#include <string>

#include "simhost/sim.h"

inline sim::Player* AddPlayerNamed(const std::string& name, std::int32_t team = 7) {
    sim::PlayerSpec spec;
    spec.name = name;
    spec.team = team;
    return sim::AddPlayer(spec);
}

inline sim::Actor* AddActorOf(sim::ActorKind kind, const std::string& id, std::int32_t team = 7) {
    sim::ActorSpec spec;
    spec.id = id;
    spec.kind = kind;
    spec.team = team;
    spec.tamed_name = kind == sim::ActorKind::Creature ? "Rexy" : "";
    spec.name_tag = kind == sim::ActorKind::Creature ? "Rex" : "";
    return sim::AddActor(spec);
}
