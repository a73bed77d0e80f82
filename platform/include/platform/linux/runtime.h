// The Linux runtime's class resolution: what COM falls back to for classes that are not the
// runtime's own (CoFreeUnusedLibraries, in com.h, unloads the modules it loaded).
#pragma once

#include "platform/linux/com.h"

// The class object of a class registered under CLSID\{...}\InprocServer32, from its module's
// DllGetClassObject. REGDB_E_CLASSNOTREG when the class is not registered.
HRESULT GetInprocServerClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
