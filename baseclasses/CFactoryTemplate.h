// One creatable class of a module: its name, class identifier, creation function, optional
// load/unload routine and optional filter setup record. A module provides the table
// g_Templates[] with g_cTemplates entries; the class factory and registration read it.
#pragma once

#include "platform/com.h"
#include "platform/directshow.h"

#include "baseclasses/CUnknown.h"

// Creates an object (aggregated by pUnkOuter when not NULL). A failure is stored in *phr; the
// object, if any, then is deleted by the caller.
typedef CUnknown*(WINAPI* LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
// Called with TRUE when the module is loaded and FALSE when it is unloaded.
typedef void(WINAPI* LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

// Filter setup records: what the filter mapper is told about a filter and its pins.
typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;
struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};

class CFactoryTemplate {
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

// Provided by the module.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;
