// The player's push source filter and its one output pin.
#include "tools/filters/CPlaySource.h"

#include <new>

CPlaySource::CPlaySource(std::unique_ptr<CAudioSource> pAudio, bool bLoop, LONGLONG llFrameLimit,
                         HRESULT* phr)
    : CSource(NAME("vacard player"), nullptr, CLSID_VacardPlayer, phr), m_pAudio(std::move(pAudio)),
      m_pPin(new (std::nothrow) CPlayPin(phr, this, m_pAudio.get(), bLoop, llFrameLimit)) {
    if (m_pPin == nullptr && phr != nullptr) {
        *phr = E_OUTOFMEMORY;
    }
}
