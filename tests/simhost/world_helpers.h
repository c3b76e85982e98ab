// Small builders of world entries for the stand-in's tests.
#pragma once

#include <string>

#include "simhost/sim.h"

// The field keys the stand-in's tests read, in their own spelling.
inline constexpr const char kTeam[] = "UPrimalActor.TargetingTeam";
inline constexpr const char kPlayerState[] = "AController.PlayerState";
inline constexpr const char kIsAdmin[] = "APrimalPlayerController.bIsAdmin";
inline constexpr const char kTamedName[] = "APrimalDinoCharacter.TamedName";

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
