#pragma once

#include "host/game.h"
#include "host/strings.h"

// The host's chat command callback: checks the player and the chat line
// ("/sdc <region> <colour>") and hands valid numbers to RecolourAimedCreature.
// The two integers are not read. No exception leaves it: one that ends the
// command is written to the "Scalewash" log channel, and nothing is sent.
void HandleColourCommand(AShooterPlayerController* controller, FString* message, int, int);
