/*
 * Keeps the filter's pins in an array whose order gives the pin numbers. CSourceStream's
 * constructor calls AddPin and its destructor RemovePin, so the array follows the pins' lifetimes.
 * The list methods take m_cStateLock, which the pins share.
 */
#include "baseclasses/CSource.h"

#include "baseclasses/CSourceStream.h"

#include <new>

CSource::CSource(LPCTSTR pName, LPUNKNOWN pUnk, CLSID clsid, HRESULT*)
    : CSource(pName, pUnk, clsid) {}

// The base gets the lock's address before the lock is constructed, so its constructor may store
// the pointer but not lock it.
CSource::CSource(LPCTSTR pName, LPUNKNOWN pUnk, CLSID clsid)
    : CBaseFilter(pName, pUnk, &m_cStateLock, clsid), m_iPins(0), m_paStreams(nullptr) {}

CSource::CSource(LPCSTR, LPUNKNOWN pUnk, CLSID clsid, HRESULT* phr)
    : CSource(NAME("source"), pUnk, clsid, phr) {}

CSource::~CSource() {
    // Each pin's destructor takes itself out of the list.
    while (m_iPins != 0) {
        // Taking the last pin first leaves RemovePin no entries to shift.
        delete m_paStreams[m_iPins - 1];
    }
    delete[] m_paStreams;
}

int CSource::GetPinCount() {
    CAutoLock lock(&m_cStateLock);
    return m_iPins;
}

CBasePin* CSource::GetPin(int n) {
    CAutoLock lock(&m_cStateLock);
    if (n < 0 || n >= m_iPins) {
        return nullptr;
    }
    return m_paStreams[n];
}

HRESULT CSource::AddPin(CSourceStream* pStream) {
    CheckPointer(pStream, E_POINTER);
    CAutoLock lock(&m_cStateLock);
    // The longer array is complete before the old one goes, so a failed allocation leaves the list
    // as it was.
    CSourceStream** paStreams = new (std::nothrow) CSourceStream*[m_iPins + 1];
    if (paStreams == nullptr) {
        return E_OUTOFMEMORY;
    }
    for (int i = 0; i < m_iPins; ++i) {
        paStreams[i] = m_paStreams[i];
    }
    paStreams[m_iPins] = pStream;
    delete[] m_paStreams;
    m_paStreams = paStreams;
    ++m_iPins;
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pStream) {
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i) {
        if (m_paStreams[i] == pStream) {
            // Closing the gap renumbers the later pins: removing pin 0 of three turns 1 and 2 into
            // 0 and 1.
            for (int j = i + 1; j < m_iPins; ++j) {
                m_paStreams[j - 1] = m_paStreams[j];
            }
            --m_iPins;
            return S_OK;
        }
    }
    return S_FALSE;
}

int CSource::FindPinNumber(IPin* iPin) {
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i) {
        if (static_cast<IPin*>(m_paStreams[i]) == iPin) {
            return i;
        }
    }
    return -1;
}
