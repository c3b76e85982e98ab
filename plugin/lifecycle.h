// Start and stop of the plugin.
#pragma once

// Opens the "Scalewash" log channel, reads the settings and registers the
// chat command under the command text. An error of the settings ends it
// before the command is registered, and passes to the caller.
void PluginLoad();

// Removes the chat command registered under the same text, then releases
// the Permissions module if a query bound it.
void PluginUnload();
