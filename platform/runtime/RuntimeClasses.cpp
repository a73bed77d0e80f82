// How the Linux runtime resolves classes: its own four classes enter the COM class table when
// the program starts; everything else comes from the registry's in-process servers.
#include "platform/linux/comclasses.h"
#include "platform/linux/runtime.h"
#include "platform/runtime/CFilterGraph.h"
#include "platform/runtime/CFilterMapper.h"
#include "platform/runtime/CInprocServers.h"
#include "platform/runtime/CRuntimeClassFactory.h"
#include "platform/runtime/CSystemClock.h"
#include "platform/runtime/CSystemDeviceEnum.h"

namespace {

struct CRuntimeClassRegistration {
    CRuntimeClassRegistration() {
        RegisterRuntimeClass(CLSID_SystemClock,
                             &CRuntimeClassFactory<CSystemClock>::GetClassObject);
        RegisterRuntimeClass(CLSID_FilterMapper2,
                             &CRuntimeClassFactory<CFilterMapper>::GetClassObject);
        RegisterRuntimeClass(CLSID_SystemDeviceEnum,
                             &CRuntimeClassFactory<CSystemDeviceEnum>::GetClassObject);
        RegisterRuntimeClass(CLSID_FilterGraph,
                             &CRuntimeClassFactory<CFilterGraph>::GetClassObject);
    }
};

const CRuntimeClassRegistration g_registration;

} // namespace

HRESULT GetInprocServerClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    return CInprocServers::Instance().GetClassObject(rclsid, riid, ppv);
}

void CoFreeUnusedLibraries() {
    CInprocServers::Instance().FreeUnused();
}
