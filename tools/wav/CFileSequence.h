// The names of a recording's files: OUT.wav first, then OUT-2.wav, OUT-3.wav and so on for each
// format the recording changes to, never the name of a file that is there already.
#pragma once

#include <string>

class CFileSequence {
public:
    explicit CFileSequence(const std::wstring& path);

    // The name of the n-th file, from 1.
    std::wstring Name(int n) const;
    // The first name from the n-th on that no file has, and its number in *pn.
    std::wstring FirstFree(int* pn) const;

private:
    std::wstring m_strStem;      // up to the extension
    std::wstring m_strExtension; // ".wav", or empty
};
