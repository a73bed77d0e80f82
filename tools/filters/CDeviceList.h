// The audio capture devices that the system device enumerator lists, as capture programs see
// them, with the card's own entry picked out.
#pragma once

#include "platform/directshow.h"
#include "tools/com/ComPointer.h"

#include <string>
#include <vector>

class CDeviceList {
public:
    struct Device {
        std::wstring name; // the friendly name
        CLSID clsid;       // the filter's class, GUID_NULL when the entry names none
        CComPointer<IMoniker> pMoniker;
    };

    // Lists the devices of the category; an empty category is no failure.
    HRESULT Enumerate(REFCLSID category);
    const std::vector<Device>& Devices() const { return m_devices; }
    // The card's source, by its name and class; null when it is not registered.
    const Device* FindCard() const;
    static bool IsCard(const Device& device);
    // Creates the device's filter.
    static HRESULT Bind(const Device& device, CComPointer<IBaseFilter>* ppFilter);

private:
    std::vector<Device> m_devices;
};
