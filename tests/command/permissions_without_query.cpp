// A module named like the Permissions plugin's that loads but exports no
// query: what a plugin finds when another version of Permissions, or another
// module of that file name, is in the process.
#if defined(_WIN32)
#  include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#else
extern "C" __attribute__((visibility("default"))) int PermissionsWithoutQuery_Loaded() { return 1; }
#endif
