// A plugin module that does nothing of itself: the host has loaded it, so the
// host's per-plugin services answer for its file. It exports one chat
// callback that does nothing, for a test to register on its behalf.
#if defined(_WIN32)
#  include <windows.h>
#  define QUIET_EXPORT __declspec(dllexport)

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#else
#  define QUIET_EXPORT __attribute__((visibility("default")))
#endif

class AShooterPlayerController;
struct FString;

extern "C" QUIET_EXPORT void QuietPlugin_Chat(AShooterPlayerController*, FString*, int, int) {}
