// A module whose DllMain refuses its attach: loading it must fail.
#include "platform/win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD dwReason, LPVOID) {
    return dwReason != DLL_PROCESS_ATTACH;
}
