// Where the player's audio comes from: a WAV file or a generated tone, read in whole frames.
#pragma once

#include "convert/CWaveFormat.h"

#include <string>

class CAudioSource {
public:
    virtual ~CAudioSource() = default;

    virtual const CWaveFormat& Format() const = 0;
    // Up to cb bytes of whole frames into pBuffer; *pcbRead is 0 at the end. A failure is a read
    // error, described by Problem.
    virtual HRESULT Read(BYTE* pBuffer, LONG cb, LONG* pcbRead) = 0;
    // Back to the first frame, for playing in a loop.
    virtual HRESULT Rewind() = 0;
    virtual std::wstring Problem() const = 0;
};
