// A key of its own under HKEY_CLASSES_ROOT for one test, deleted with everything below it.
#pragma once

#include "platform/win32.h"

#include <string>

class RuntimeTestKey {
public:
    RuntimeTestKey();
    ~RuntimeTestKey();
    RuntimeTestKey(const RuntimeTestKey&) = delete;
    RuntimeTestKey& operator=(const RuntimeTestKey&) = delete;

    // Relative to HKEY_CLASSES_ROOT.
    const std::wstring& Path() const { return m_strPath; }

private:
    std::wstring m_strPath;
};
