/*
 * Turns the registry values WhenIdle, IdleFormat and LastFormat into a mode and an audio media
 * type, and writes them back. Read tries one source after another, and the Parse functions
 * validate as they convert, so a malformed value is passed over just like a missing one. Remember
 * and ParseLastFormat share one byte layout, the subtype GUID followed by the whole wave format
 * block, and must change together. Remember compares with the type that Read or an earlier
 * Remember left behind.
 */
#include "settings/CIdleSettings.h"

#include "settings/CSettingsKey.h"
#include "convert/WaveFormat.h"

#include <cstring>
#include <cwctype>
#include <sstream>

namespace {

// Both bounds are inclusive; with frames of at most 4 bytes the byte rate stays within 1,536,000,
// far below DWORD overflow.
constexpr DWORD MIN_IDLE_RATE = 1000;
constexpr DWORD MAX_IDLE_RATE = 384000;

std::wstring Lowered(const std::wstring& text) {
    std::wstring lowered(text);
    for (WCHAR& ch : lowered) {
        ch = static_cast<WCHAR>(std::towlower(static_cast<wint_t>(ch)));
    }
    return lowered;
}

// An audio type of that subtype around a wave format block.
BOOL MakeAudioType(const GUID& subtype, const BYTE* pBlock, ULONG cbBlock, CMediaType* pmt) {
    const WAVEFORMATEX* pwfx = reinterpret_cast<const WAVEFORMATEX*>(pBlock);
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Audio);
    pmt->SetSubtype(&subtype);
    pmt->SetFormatType(&FORMAT_WaveFormatEx);
    pmt->SetSampleSize(pwfx->nBlockAlign);
    return pmt->SetFormat(const_cast<BYTE*>(pBlock), cbBlock);
}

} // namespace

const WCHAR CIdleSettings::WHEN_IDLE[] = L"WhenIdle";
const WCHAR CIdleSettings::IDLE_FORMAT[] = L"IdleFormat";
const WCHAR CIdleSettings::LAST_FORMAT[] = L"LastFormat";
const WCHAR CIdleSettings::DEFAULT_IDLE_FORMAT[] = L"48000,16,2";

void CIdleSettings::Read() {
    // The first source that parses ends the chain. The explicit Wait matters on a repeated Read,
    // where m_mode may still hold Silence from before.
    if (!ReadWhenIdle(HKEY_CURRENT_USER, &m_mode) && !ReadWhenIdle(HKEY_LOCAL_MACHINE, &m_mode)) {
        m_mode = WhenIdle::Wait;
    }
    if (!ReadLastFormat(&m_mtIdle) && !ReadIdleFormat(HKEY_CURRENT_USER, &m_mtIdle) &&
        !ReadIdleFormat(HKEY_LOCAL_MACHINE, &m_mtIdle)) {
        ParseIdleFormat(DEFAULT_IDLE_FORMAT, &m_mtIdle);
    }
}

void CIdleSettings::Remember(const CMediaType& mt) {
    if (mt == m_mtIdle || WaveFormatOf(mt) == nullptr) {
        return;
    }
    std::vector<BYTE> value(sizeof(GUID) + mt.FormatLength());
    std::memcpy(value.data(), &mt.subtype, sizeof(GUID));
    std::memcpy(value.data() + sizeof(GUID), mt.Format(), mt.FormatLength());
    // Remembering is a convenience: a registry that refuses it changes nothing else.
    CSettingsKey(HKEY_CURRENT_USER).WriteBinary(LAST_FORMAT, value);
    // Taken over even if the write failed, so the same format arriving again returns early instead
    // of trying the registry once more.
    m_mtIdle = mt;
}

BOOL CIdleSettings::ParseWhenIdle(const std::wstring& text, WhenIdle* pMode) {
    const std::wstring lowered = Lowered(text);
    // Matching against WhenIdleText keeps the accepted and the written spellings the same; those
    // texts must stay lower case, since only the input is lowered.
    for (WhenIdle mode : {WhenIdle::Wait, WhenIdle::Silence}) {
        if (lowered == WhenIdleText(mode)) {
            *pMode = mode;
            return TRUE;
        }
    }
    return FALSE;
}

std::wstring CIdleSettings::WhenIdleText(WhenIdle mode) {
    return mode == WhenIdle::Silence ? L"silence" : L"wait";
}

BOOL CIdleSettings::ParseIdleFormat(const std::wstring& text, CMediaType* pmt) {
    std::wistringstream in(text);
    DWORD dwRate = 0;
    WORD wBits = 0;
    WORD wChannels = 0;
    WCHAR chComma1 = 0;
    WCHAR chComma2 = 0;
    // Extraction skips white space, so "48000, 16, 2" parses, while "48000,16,2x" fails because
    // something other than white space is left before the end.
    if (!(in >> dwRate >> chComma1 >> wBits >> chComma2 >> wChannels) || chComma1 != L',' ||
        chComma2 != L',' || !(in >> std::ws).eof()) {
        return FALSE;
    }
    if (dwRate < MIN_IDLE_RATE || dwRate > MAX_IDLE_RATE || (wBits != 8 && wBits != 16) ||
        (wChannels != 1 && wChannels != 2)) {
        return FALSE;
    }
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = wChannels;
    wfx.nSamplesPerSec = dwRate;
    wfx.wBitsPerSample = wBits;
    // For 48000,16,2 this is 2 * 16 / 8 = 4 bytes a frame and 192000 bytes a second. cbSize stays
    // 0 from the initializer, which matches a block with no extra bytes.
    wfx.nBlockAlign = static_cast<WORD>(wChannels * wBits / 8);
    wfx.nAvgBytesPerSec = dwRate * wfx.nBlockAlign;
    return MakeAudioType(MEDIASUBTYPE_PCM, reinterpret_cast<const BYTE*>(&wfx), sizeof wfx, pmt);
}

BOOL CIdleSettings::ParseLastFormat(const std::vector<BYTE>& value, CMediaType* pmt) {
    if (value.size() < sizeof(GUID) + sizeof(WAVEFORMATEX)) {
        return FALSE;
    }
    const BYTE* pBlock = value.data() + sizeof(GUID);
    const ULONG cbBlock = static_cast<ULONG>(value.size() - sizeof(GUID));
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, pBlock, sizeof wfx);
    // The block must be exactly as long as its header says: with cbSize 22 it is 18 + 22 = 40
    // bytes, and the whole value 56 with the GUID.
    if (sizeof(WAVEFORMATEX) + wfx.cbSize != cbBlock || wfx.nChannels == 0 ||
        wfx.nBlockAlign == 0) {
        return FALSE;
    }
    GUID subtype;
    std::memcpy(&subtype, value.data(), sizeof subtype);
    CMediaType mt;
    // Built in a local type, so a rejected value leaves *pmt as it was.
    if (!MakeAudioType(subtype, pBlock, cbBlock, &mt) || StreamByteRate(mt) == 0) {
        return FALSE;
    }
    *pmt = mt;
    return TRUE;
}

HKEY CIdleSettings::ReadInEffect(LPCWSTR pszName, std::wstring* pText) {
    for (HKEY hRoot : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        if (CSettingsKey(hRoot).ReadString(pszName, pText)) {
            return hRoot;
        }
    }
    return nullptr;
}

std::wstring CIdleSettings::OriginText(HKEY hRoot) {
    if (hRoot == nullptr) {
        return L"the default";
    }
    return hRoot == HKEY_CURRENT_USER ? L"set for this user" : L"set for this machine";
}

HRESULT CIdleSettings::WriteWhenIdle(HKEY hRoot, WhenIdle mode) {
    return CSettingsKey(hRoot).WriteString(WHEN_IDLE, WhenIdleText(mode));
}

HRESULT CIdleSettings::WriteIdleFormat(HKEY hRoot, const std::wstring& text) {
    const CSettingsKey key(hRoot);
    const HRESULT hr = key.WriteString(IDLE_FORMAT, text);
    // LastFormat is dropped only once the new text is stored, so a failed write keeps the
    // remembered format. The text is not checked here; Read passes over one that does not parse.
    if (FAILED(hr) || hRoot != HKEY_CURRENT_USER) {
        return hr;
    }
    return key.Delete(LAST_FORMAT);
}

BOOL CIdleSettings::ReadWhenIdle(HKEY hRoot, WhenIdle* pMode) {
    std::wstring text;
    return CSettingsKey(hRoot).ReadString(WHEN_IDLE, &text) && ParseWhenIdle(text, pMode);
}

BOOL CIdleSettings::ReadIdleFormat(HKEY hRoot, CMediaType* pmt) {
    std::wstring text;
    return CSettingsKey(hRoot).ReadString(IDLE_FORMAT, &text) && ParseIdleFormat(text, pmt);
}

BOOL CIdleSettings::ReadLastFormat(CMediaType* pmt) {
    std::vector<BYTE> value;
    return CSettingsKey(HKEY_CURRENT_USER).ReadBinary(LAST_FORMAT, &value) &&
           ParseLastFormat(value, pmt);
}
