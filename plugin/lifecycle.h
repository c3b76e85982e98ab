// Start and stop of the plugin.
#pragma once

#include "host/game.h"
#include "host/strings.h"
#include "plugin/module_entry.h"

// The callback registered for the chat command: the command's handler
// (HandleColourCommand) inside the exception boundary. No exception leaves it:
// one that ends the command becomes one error record on the "Scalewash" log
// channel, nothing is sent, and every value of the command is released.
void ColourCommandCallback(AShooterPlayerController* controller, FString* message, int, int);

// Opens the "Scalewash" log channel, reads the settings and registers the
// chat command under the command text, with ColourCommandCallback; when
// config.json could not be opened, one warning record then names its full
// path and what follows. An error of the settings ends it before the command
// is registered, and passes to the caller.
void PluginLoad();

// When the module is unloaded while the process goes on: removes the chat
// command, if this start registered it, under the same text, then releases
// the Permissions module if a query bound it, whether or not the host's
// unregister returned (what it throws passes to the caller). When the process
// is ending: calls nothing of the host and leaves the command text's storage
// to the system, so the teardown frees nothing through the host allocator.
void PluginUnload(Detach why);
