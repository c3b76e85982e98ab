#pragma once

#include "host/game.h"
#include "host/strings.h"

// The colour command's handler: checks the player and the chat line
// ("/sdc <region> <colour>") and hands valid numbers to RecolourAimedCreature.
// The two integers are not read. Its failures pass to the caller, which is
// the callback the plugin registers with the host (ColourCommandCallback).
void HandleColourCommand(AShooterPlayerController* controller, FString* message, int, int);
