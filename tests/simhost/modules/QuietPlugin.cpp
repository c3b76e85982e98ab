// A plugin module that does nothing of itself: the host has loaded it, so the
// host's per-plugin services answer for its file. It exports one chat
// callback that does nothing, for a test to register on its behalf, and one
// function that asks the host's registry to remove a text, for a test to make
// it do so.
#if defined(_WIN32)
#  include <windows.h>
#  define QUIET_EXPORT __declspec(dllexport)

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#else
#  define QUIET_EXPORT __attribute__((visibility("default")))
#endif

#include "host/commands.h"

extern "C" QUIET_EXPORT void QuietPlugin_Chat(AShooterPlayerController*, FString*, int, int) {}

// The host tells the caller by where the call returns to: the result is kept,
// so the call is no tail call that would return to the test program itself.
extern "C" QUIET_EXPORT void QuietPlugin_Unregister(const FString& text) {
    [[maybe_unused]] volatile bool removed = AsaApi::GetCommands().UnregisterChatCommand(text);
}
