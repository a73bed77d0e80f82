// The module support of the base classes: the DLL entry, the class-object lookup over the
// module's g_Templates table, the unload answer and the registration routine.
#pragma once

#include "platform/win32.h"
#include "platform/com.h"
#include "platform/directshow.h"

#include "baseclasses/CFactoryTemplate.h"

// The module's handle, kept by DllEntryPoint at process attach.
extern HINSTANCE g_hInst;

// The module's DllMain passes its arguments here. On process attach it turns off thread
// notifications, keeps the module handle and calls every entry's m_lpfnInit with TRUE; on
// process detach with FALSE. Returns TRUE.
BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);

// Registers (TRUE) or unregisters (FALSE) every entry of g_Templates: the COM class keys and,
// for entries with a setup record, the filter in the default DirectShow filter category. COM
// must be initialised on the calling thread. Returns the first failure, or S_OK; registering
// fails with E_UNEXPECTED, writing nothing, while DllEntryPoint has kept no module handle.
HRESULT WINAPI AMovieDllRegisterServer2(BOOL bRegister);

// The class-object lookup and the unload answer; the module exports them by these names.
// DllGetClassObject: E_POINTER for a null ppv, E_NOINTERFACE unless riid is IID_IClassFactory or
// IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE for a class not in the table, E_OUTOFMEMORY.
// DllCanUnloadNow: S_FALSE while an object of the module is alive or the module is locked.
extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** ppv);
extern "C" HRESULT WINAPI DllCanUnloadNow();
