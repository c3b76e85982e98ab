#pragma once

#include "host/game.h"
#include "host/strings.h"

// The host's chat command callback: checks the player and the chat line
// ("/sdc <region> <colour>") and hands valid numbers to RecolourAimedCreature.
// The two integers are not read. Its failures pass to the caller, which is
// the plugin's registered callback (ColourCommandCallback).
void HandleColourCommand(AShooterPlayerController* controller, FString* message, int, int);
