// The chat command: who may use it, its arguments, and the recolouring.
#pragma once

#include <cstdint>

#include "host/game.h"
#include "host/strings.h"

// The host's chat command callback: checks the player and the chat line
// ("/sdc <region> <colour>") and hands valid numbers to RecolourAimedCreature.
// The two integers are not read.
void HandleColourCommand(AShooterPlayerController* controller, FString* message, int, int);

// Recolours one region of the creature the player's character aims at, when
// it is a living creature of the player's targeting team, and confirms.
void RecolourAimedCreature(AShooterPlayerController* controller, std::int32_t region, std::int32_t colour);
