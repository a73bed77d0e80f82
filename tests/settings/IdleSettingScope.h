// The card's idle settings of this user, set for as long as the object lives (a test's length)
// and put back as they were afterwards: the tests of one build share the registry.
#pragma once

#include "settings/CIdleSettings.h"

#include <string>
#include <vector>

class IdleSettingScope {
public:
    // whenIdle and idleFormat as the user (or, for HKEY_LOCAL_MACHINE, the machine) would set
    // them; an empty one is left unset. No format is remembered from an earlier player.
    explicit IdleSettingScope(const std::wstring& whenIdle,
                              const std::wstring& idleFormat = std::wstring(),
                              HKEY hRoot = HKEY_CURRENT_USER);
    ~IdleSettingScope();
    IdleSettingScope(const IdleSettingScope&) = delete;
    IdleSettingScope& operator=(const IdleSettingScope&) = delete;

private:
    struct SavedValue {
        bool bString;
        bool bPresent;
        std::wstring text;
        std::vector<BYTE> bytes;
    };
    SavedValue Save(LPCWSTR pszName, bool bString) const;
    void Restore(LPCWSTR pszName, const SavedValue& value) const;
    void Set(LPCWSTR pszName, const std::wstring& text) const;

    HKEY m_hRoot;
    SavedValue m_whenIdle;
    SavedValue m_idleFormat;
    SavedValue m_lastFormat;
};
