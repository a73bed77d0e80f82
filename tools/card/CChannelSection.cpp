// Opening, mapping and letting go of the card's section and its mutexes for a looker.
#include "tools/card/CChannelSection.h"

#include "channel/SharedFormat.h"
#include "tools/card/CHeldMutex.h"

namespace {

// Opens an existing section and its mutexes by names derived from the section's own, and holds
// them until Close. Open either ends with view, size, header mutex and name all set, or gives back
// what it took and returns a failure; a missing presence mutex is no failure. WriterHasEnded then
// probes that mutex.
HRESULT LastErrorResult() {
    const DWORD dwError = GetLastError();
    return dwError != 0 ? HRESULT_FROM_WIN32(dwError) : E_FAIL;
}

} // namespace

HRESULT CChannelSection::Open(LPCWSTR pszSectionName) {
    Close();
    WCHAR szHeaderName[SHM_NAME_CHARS];
    WCHAR szPresenceName[SHM_NAME_CHARS];
    if (!FormatObjectName(szHeaderName, pszSectionName, L"Mutex", -1) ||
        !FormatObjectName(szPresenceName, pszSectionName, L"Writer", -1)) {
        return E_INVALIDARG;
    }
    m_hSection = OpenFileMappingW(FILE_MAP_READ, FALSE, pszSectionName);
    if (m_hSection == nullptr) {
        return LastErrorResult();
    }
    m_pView = static_cast<const BYTE*>(MapViewOfFile(m_hSection, FILE_MAP_READ, 0, 0, 0));
    if (m_pView == nullptr) {
        // Taken before Close, whose system calls may change the last error.
        const HRESULT hr = LastErrorResult();
        Close();
        return hr;
    }
    m_cbView = MappedViewSize(m_pView);
    if (!m_header.Open(szHeaderName)) {
        const HRESULT hr = LastErrorResult();
        Close();
        return hr;
    }
    // A writer that follows the wire format alone has none.
    m_presence.Open(szPresenceName);
    m_name = pszSectionName;
    return S_OK;
}

void CChannelSection::Close() {
    m_presence.Close();
    m_header.Close();
    if (m_pView != nullptr) {
        UnmapViewOfFile(m_pView);
        m_pView = nullptr;
        m_cbView = 0;
    }
    if (m_hSection != nullptr) {
        CloseHandle(m_hSection);
        m_hSection = nullptr;
    }
    m_name.clear();
}

bool CChannelSection::WriterHasEnded() const {
    // The probe takes a free or abandoned mutex and releases it within this expression. False also
    // covers a writer without a presence mutex.
    return m_presence.IsOpen() && CHeldMutex(m_presence, 0).Held();
}
