// The table of classes that the COM stand-in creates without the registry: the runtime's own
// objects (filter graph, mapper, device enumerator, clock). The runtime registers each class with
// the function that hands out its class object; CoGetClassObject and CoCreateInstance look here
// first. Only the Linux runtime uses this; portable code creates objects through CoCreateInstance.
#pragma once

#include "platform/linux/com.h"

// Returns the class object of one class, as DllGetClassObject does for a module.
using RuntimeClassObjectGetter = HRESULT (*)(REFIID riid, void** ppv);

// CO_E_OBJISREG when the class is in the table already; E_INVALIDARG for a null getter.
HRESULT RegisterRuntimeClass(REFCLSID rclsid, RuntimeClassObjectGetter getClassObject);
// CO_E_OBJNOTREG when the class is not in the table.
HRESULT UnregisterRuntimeClass(REFCLSID rclsid);
