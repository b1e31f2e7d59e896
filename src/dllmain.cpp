// Windows load hook, compiled only into the Windows DLL.
//
// The module has no state to set up or tear down, so the hook reports
// success for every notification (process and thread attach and detach) and
// does nothing else; the toolchain's own start-up code runs around it.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
