// The names of a recording's files: OUT.wav first, then OUT-2.wav, OUT-3.wav and so on for each
// format the recording changes to.
#pragma once

#include <string>

class CFileSequence {
public:
    explicit CFileSequence(const std::wstring& path);

    // The name of the n-th file, from 1.
    std::wstring Name(int n) const;

private:
    std::wstring m_strStem;      // up to the extension
    std::wstring m_strExtension; // ".wav", or empty
};
