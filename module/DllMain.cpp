// The module's loader entry: the base classes keep the module handle, by which registration
// names this file as the filters' server.
#include "baseclasses/DllEntryPoint.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pvReserved) {
    return DllEntryPoint(hInstance, dwReason, pvReserved);
}
