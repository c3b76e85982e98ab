// A DLL of the shape the live build's Scalewash.dll has, for the module-table
// check as docs/live-server-build.md shows it: it imports from the host
// AsaApi.dll, the release runtime of a /MD build and Windows, and exports
// nothing. Built with SHAPE_DEBUG_RUNTIME it imports the debug runtime, as a
// /MDd build does. Each import is one function of an import library made for
// it (the names are this file's own); nothing here ever runs.
#include <windows.h>

extern "C" {
void ShapeHost();
void ShapeVcruntime();
void ShapeVcruntimeEh();
void ShapeStandardLibrary();
void ShapeCRuntime();
#if !defined(SHAPE_DEBUG_RUNTIME)
void ShapeCHeap();
#endif

BOOL WINAPI ShapeEntry(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == 0xFFFF) {
        ShapeHost();
        ShapeVcruntime();
        ShapeVcruntimeEh();
        ShapeStandardLibrary();
        ShapeCRuntime();
#if !defined(SHAPE_DEBUG_RUNTIME)
        ShapeCHeap();
#endif
        return GetCurrentProcessId() != 0;
    }
    return TRUE;
}
}
