// The card's idle settings as the panel shows and changes them, for this user (the settings in
// effect for the user, which win over the machine's) or for the machine (every user without
// their own). A change counts for the next recorder that connects, as with vacard config.
#pragma once

#include "panel/model/CCardState.h"

#include "platform/win32.h"

#include <string>
#include <vector>

class CCardSettings {
public:
    // The idle formats the panel offers, besides the one set.
    static const std::vector<std::wstring>& IdleFormats();

    static CCardSettingsState Read(bool bMachine);
    // HRESULT_FROM_WIN32 of the registry's error (ERROR_ACCESS_DENIED for the machine's
    // settings without the rights); E_INVALIDARG for a format the card does not offer.
    static HRESULT WriteKeepOn(bool bMachine, bool bKeepOn);
    static HRESULT WriteIdleFormat(bool bMachine, const std::wstring& text);
    // "rate,bits,channels" in words, such as "16-bit PCM, 48000 Hz, stereo".
    static std::wstring DescribeIdleFormat(const std::wstring& text);
};
