// Start and stop of the plugin.
#pragma once

// Opens the "Scalewash" log channel, reads the settings and registers the
// chat command under the command text. An error of the settings ends it
// before the command is registered, and passes to the caller.
void PluginLoad();

// Removes the chat command registered under the same text.
void PluginUnload();

// The platform's module notification: 1 process attach, 0 process detach,
// 2 and 3 thread attach and detach. True but for an attach whose load failed;
// that failure is written to the log channel, never thrown to the loader.
int ModuleEntry(unsigned long reason);
