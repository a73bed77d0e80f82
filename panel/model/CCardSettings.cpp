// Reading and writing the card's idle settings for the scope the panel's user chose.
#include "panel/model/CCardSettings.h"

#include "settings/CIdleSettings.h"
#include "settings/CSettingsKey.h"

namespace {

HKEY RootOf(bool bMachine) {
    return bMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// The text of a value for the scope, and whose it is: for this user what is in effect for the
// user, for the machine the machine's own.
HKEY ReadForScope(bool bMachine, LPCWSTR pszName, std::wstring* pText) {
    if (!bMachine) {
        return CIdleSettings::ReadInEffect(pszName, pText);
    }
    return CSettingsKey(HKEY_LOCAL_MACHINE).ReadString(pszName, pText) ? HKEY_LOCAL_MACHINE
                                                                       : nullptr;
}

} // namespace

const std::vector<std::wstring>& CCardSettings::IdleFormats() {
    static const std::vector<std::wstring> formats = {
        L"48000,16,2", L"44100,16,2", L"48000,16,1", L"44100,16,1",
        L"32000,16,2", L"22050,16,2", L"16000,16,1", L"8000,16,1",
    };
    return formats;
}

CCardSettingsState CCardSettings::Read(bool bMachine) {
    CCardSettingsState state;
    state.bMachine = bMachine;
    std::wstring text;
    CIdleSettings::WhenIdle mode = CIdleSettings::WhenIdle::Wait;
    const HKEY hModeRoot = ReadForScope(bMachine, CIdleSettings::WHEN_IDLE, &text);
    state.bKeepOn = hModeRoot != nullptr && CIdleSettings::ParseWhenIdle(text, &mode) &&
                    mode == CIdleSettings::WhenIdle::Silence;
    state.origin = CIdleSettings::OriginText(hModeRoot);
    CMediaType mt;
    const HKEY hFormatRoot = ReadForScope(bMachine, CIdleSettings::IDLE_FORMAT, &text);
    // A value that cannot be read does not count: the default does.
    state.idleFormat = hFormatRoot != nullptr && CIdleSettings::ParseIdleFormat(text, &mt)
                           ? text
                           : std::wstring(CIdleSettings::DEFAULT_IDLE_FORMAT);
    return state;
}

HRESULT CCardSettings::WriteKeepOn(bool bMachine, bool bKeepOn) {
    return CIdleSettings::WriteWhenIdle(RootOf(bMachine), bKeepOn ? CIdleSettings::WhenIdle::Silence
                                                                  : CIdleSettings::WhenIdle::Wait);
}

HRESULT CCardSettings::WriteIdleFormat(bool bMachine, const std::wstring& text) {
    CMediaType mt;
    if (!CIdleSettings::ParseIdleFormat(text, &mt)) {
        return E_INVALIDARG;
    }
    return CIdleSettings::WriteIdleFormat(RootOf(bMachine), text);
}

std::wstring CCardSettings::DescribeIdleFormat(const std::wstring& text) {
    CMediaType mt;
    CWaveFormat format;
    if (!CIdleSettings::ParseIdleFormat(text, &mt) ||
        !CWaveFormat::FromMediaType(mt, &format, nullptr)) {
        return text;
    }
    return format.Describe();
}
