#pragma once

#include <cstdint>

#include "host/game.h"

// Recolours one region of the creature the player's character aims at, when
// it is a living creature of the player's targeting team, and confirms.
void RecolourAimedCreature(AShooterPlayerController* controller, std::int32_t region, std::int32_t colour);
