// Plugin modules as the host loads and unloads them, the Permissions module,
// and the directory the host tells them they run in.
#pragma once

#include <string>

#include "simhost/sim/api.h"

namespace sim {

// The directory AsaApi::Tools::GetCurrentDir returns.
SIM_API void SetCurrentDir(const std::string& dir);

// Loads a plugin module the way the host does (dlopen / LoadLibraryW), so its
// module entry runs. Null on failure, with the reason in *error (the Windows
// error number as text on Windows, dlerror() elsewhere).
SIM_API void* LoadModule(const std::string& path, std::string* error = nullptr);
SIM_API unsigned long LastLoadErrorCode();  // GetLastError() on Windows, 0 elsewhere
// Unloads it (dlclose / FreeLibrary): the module's detach and teardown run,
// then the host notes it on its own logger "Host" ("Plugin <name> unloaded";
// a refused load gives "Plugin <name> failed to load"). Whatever the module
// left in the host is a fault: a chat command still registered (dropped, its
// callback never run again) and a log sink whose formatter's code has gone
// (it writes nothing from then on). The host repairs neither.
SIM_API void UnloadModule(void* module);

// The Permissions module: present means the host has loaded it (by its full
// path, from a folder no search looks in), so the plugin finds it by name;
// absent means the host holds no reference, and unless the plugin holds one of
// its own, or the search path reaches the folder, no such module is found.
SIM_API void SetPermissionsModule(bool present);
// A test program that carries a static copy of a plugin's code stands for
// that plugin: while admitted, the host answers for the program's own file
// (UTF-8) as for a plugin module it loaded. Every other file stays unknown.
SIM_API void AdmitStaticPlugin(const std::string& program_file);
SIM_API void ForgetStaticPlugin(const std::string& program_file);
SIM_API bool PermissionsModulePresent();

}  // namespace sim
