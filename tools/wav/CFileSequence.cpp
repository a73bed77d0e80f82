// The names of a recording's files, one for each format it changes to, never one already there.
#include "tools/wav/CFileSequence.h"

#include "tools/wav/CFile.h"

CFileSequence::CFileSequence(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"/\\");
    const size_t dot = path.rfind(L'.');
    const bool bExtension =
        dot != std::wstring::npos && dot > 0 && (slash == std::wstring::npos || dot > slash + 1);
    m_strStem = bExtension ? path.substr(0, dot) : path;
    m_strExtension = bExtension ? path.substr(dot) : std::wstring();
}

std::wstring CFileSequence::Name(int n) const {
    if (n <= 1) {
        return m_strStem + m_strExtension;
    }
    return m_strStem + L"-" + std::to_wstring(n) + m_strExtension;
}

std::wstring CFileSequence::FirstFree(int* pn) const {
    while (CFile::Exists(Name(*pn))) {
        ++*pn;
    }
    return Name(*pn);
}
