// The player's push source filter: one output pin ("Out") that plays a WAV file or a tone.
#pragma once

#include "baseclasses/CSource.h"
#include "tools/filters/CPlayPin.h"
#include "tools/wav/CAudioSource.h"

#include <memory>

// {16E77464-D42E-458F-BA52-494449F9A581}
static const CLSID CLSID_VacardPlayer = {
    0x16e77464, 0xd42e, 0x458f, {0xba, 0x52, 0x49, 0x44, 0x49, 0xf9, 0xa5, 0x81}};

class CPlaySource : public CSource {
public:
    // Takes over pAudio. llFrameLimit: as for CPlayPin.
    CPlaySource(std::unique_ptr<CAudioSource> pAudio, bool bLoop, LONGLONG llFrameLimit,
                HRESULT* phr);

    CPlayPin* Pin() const { return m_pPin; }
    CAudioSource& Audio() const { return *m_pAudio; }

private:
    std::unique_ptr<CAudioSource> m_pAudio;
    CPlayPin* m_pPin; // owned by CSource's list of pins
};
