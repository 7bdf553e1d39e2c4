// The Windows load entry. It runs nothing of the library's own: loading,
// unloading and thread start or end leave the library's state alone, and
// loading cannot fail on its account.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
