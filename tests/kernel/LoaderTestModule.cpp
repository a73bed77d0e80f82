// A module for the loader tests: it counts the attach notices it is given, keeps the handle it
// was given with them and, at its detach, counts one on a counter its host handed it.
#include "platform/win32.h"

namespace {

LONG g_cAttached = 0;
HINSTANCE g_hInstance = nullptr;
LONG* g_pDetached = nullptr;

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
    if (dwReason == DLL_PROCESS_ATTACH) {
        ++g_cAttached;
        g_hInstance = hInstance;
    } else if (dwReason == DLL_PROCESS_DETACH && g_pDetached != nullptr) {
        ++*g_pDetached;
    }
    return TRUE;
}

extern "C" LONG WINAPI LoaderTestAttachCount() {
    return g_cAttached;
}

extern "C" HINSTANCE WINAPI LoaderTestInstance() {
    return g_hInstance;
}

extern "C" void WINAPI LoaderTestWatchDetach(LONG* pDetached) {
    g_pDetached = pDetached;
}
