// A plugin module that does nothing at all: the host has loaded it, so the
// host's per-plugin services answer for its file.
#if defined(_WIN32)
#  include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
