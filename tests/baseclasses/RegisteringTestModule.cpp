// A module built on the base classes' module support, as a filter module is: its DllMain hands
// over to DllEntryPoint, so that registration names the file the loader loaded it from.
#include "RegisteringTestModule.h"

#include "baseclasses/DllEntryPoint.h"

#include <new>

namespace {

CUnknown* WINAPI CreateObject(LPUNKNOWN pUnk, HRESULT*) {
    return new (std::nothrow) CUnknown(NAME("registering test object"), pUnk);
}

const AMOVIESETUP_FILTER kObjectSetup = {&CLSID_RegisteringTestObject, kRegisteringTestObjectName,
                                         MERIT_DO_NOT_USE, 0, nullptr};

} // namespace

CFactoryTemplate g_Templates[] = {
    {kRegisteringTestObjectName, &CLSID_RegisteringTestObject, CreateObject, nullptr,
     &kObjectSetup},
    {kRegisteringTestPlainObjectName, &CLSID_RegisteringTestPlainObject, CreateObject, nullptr,
     nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pv) {
    return DllEntryPoint(hInstance, dwReason, pv);
}

STDAPI DllRegisterServer() {
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer() {
    return AMovieDllRegisterServer2(FALSE);
}
