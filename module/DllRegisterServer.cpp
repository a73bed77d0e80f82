// Registration of the module with the system: the base classes enter both COM classes and both
// filters in the default filter category; this file adds the device categories in which
// programs offer the card, the source as an audio input and the sink as an audio output.
#include "baseclasses/DllEntryPoint.h"
#include "module/SetupRecords.h"
#include "sink/SinkClassId.h"
#include "source/SourceIds.h"

namespace {

const HRESULT kNotRegistered = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

using CategoryStep = HRESULT (*)(IFilterMapper2* pMapper);

HRESULT EnterDeviceCategories(IFilterMapper2* pMapper) {
    const REGFILTER2 rfCapture = CaptureRegistration();
    HRESULT hr =
        pMapper->RegisterFilter(CLSID_TulvaneSource, SOURCE_FILTER_NAME, nullptr,
                                &CLSID_AudioInputDeviceCategory, SOURCE_FILTER_NAME, &rfCapture);
    if (FAILED(hr)) {
        return hr;
    }
    const REGFILTER2 rfRenderer = SetupRegistration(g_sudSink);
    return pMapper->RegisterFilter(CLSID_TulvaneSink, TULVANE_SINK_NAME, nullptr,
                                   &CLSID_AudioRendererCategory, TULVANE_SINK_NAME, &rfRenderer);
}

// The capture entry's removal is reported as the mapper gives it, so that unregistering twice
// says so; the renderer entry, like the default-category entries, may already be gone.
HRESULT LeaveDeviceCategories(IFilterMapper2* pMapper) {
    const HRESULT hr = pMapper->UnregisterFilter(&CLSID_AudioInputDeviceCategory,
                                                 SOURCE_FILTER_NAME, CLSID_TulvaneSource);
    HRESULT hrRenderer = pMapper->UnregisterFilter(&CLSID_AudioRendererCategory, TULVANE_SINK_NAME,
                                                   CLSID_TulvaneSink);
    if (hrRenderer == kNotRegistered) {
        hrRenderer = S_OK;
    }
    return (FAILED(hr) || SUCCEEDED(hrRenderer)) ? hr : hrRenderer;
}

// COM is initialised for the call's own duration, also when the thread already had it. Nothing
// done before a failing step is undone.
HRESULT UpdateRegistration(BOOL bRegister, CategoryStep pfnCategories) {
    HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    hr = AMovieDllRegisterServer2(bRegister);
    if (SUCCEEDED(hr)) {
        IFilterMapper2* pMapper = nullptr;
        hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFilterMapper2, reinterpret_cast<void**>(&pMapper));
        if (SUCCEEDED(hr)) {
            hr = pfnCategories(pMapper);
            pMapper->Release();
        }
    }
    CoUninitialize();
    return hr;
}

} // namespace

STDAPI DllRegisterServer() {
    return UpdateRegistration(TRUE, EnterDeviceCategories);
}

STDAPI DllUnregisterServer() {
    return UpdateRegistration(FALSE, LeaveDeviceCategories);
}
