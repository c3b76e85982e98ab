#pragma once

// The platform's module notification reasons.
inline constexpr unsigned long kProcessDetach = 0;
inline constexpr unsigned long kProcessAttach = 1;

// Whether a detach comes while the process goes on (the module is unloaded)
// or because the process is ending.
enum class Detach { ModuleUnloaded, ProcessEnding };

// The platform's module notification: attach runs PluginLoad, detach
// PluginUnload (told why), any other reason nothing. True but for an attach
// whose load failed; that failure, and an exception of the detach, is written
// to the log channel as one error record, never thrown to the loader.
int ModuleEntry(unsigned long reason, Detach why = Detach::ModuleUnloaded);
