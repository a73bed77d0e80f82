// A source filter: a list of CSourceStream output pins, each with its own streaming thread, and
// the state lock they share.
#pragma once

#include "baseclasses/CBaseFilter.h"

class CSourceStream;

class CSource : public CBaseFilter {
public:
    CSource(LPCTSTR pName, LPUNKNOWN pUnk, CLSID clsid, HRESULT* phr);
    CSource(LPCTSTR pName, LPUNKNOWN pUnk, CLSID clsid);
    // An ANSI object name; it exists for diagnostics only.
    CSource(LPCSTR pName, LPUNKNOWN pUnk, CLSID clsid, HRESULT* phr);
    // Deletes the pins that are still in the list.
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // Called by the pins' constructor and destructor.
    HRESULT AddPin(CSourceStream* pStream);
    HRESULT RemovePin(CSourceStream* pStream);
    // The position of a pin in the list, or -1.
    int FindPinNumber(IPin* iPin);

    CCritSec* pStateLock() { return &m_cStateLock; }

protected:
    int m_iPins;
    CSourceStream** m_paStreams;
    CCritSec m_cStateLock;
};
