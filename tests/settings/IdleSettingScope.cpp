#include "tests/settings/IdleSettingScope.h"

#include "settings/CSettingsKey.h"

#include <gtest/gtest.h>

IdleSettingScope::IdleSettingScope(const std::wstring& whenIdle, const std::wstring& idleFormat,
                                   HKEY hRoot)
    : m_hRoot(hRoot), m_whenIdle(Save(CIdleSettings::WHEN_IDLE, true)),
      m_idleFormat(Save(CIdleSettings::IDLE_FORMAT, true)),
      m_lastFormat(Save(CIdleSettings::LAST_FORMAT, false)) {
    Set(CIdleSettings::WHEN_IDLE, whenIdle);
    Set(CIdleSettings::IDLE_FORMAT, idleFormat);
    EXPECT_EQ(S_OK, CSettingsKey(m_hRoot).Delete(CIdleSettings::LAST_FORMAT));
}

IdleSettingScope::~IdleSettingScope() {
    Restore(CIdleSettings::WHEN_IDLE, m_whenIdle);
    Restore(CIdleSettings::IDLE_FORMAT, m_idleFormat);
    Restore(CIdleSettings::LAST_FORMAT, m_lastFormat);
}

IdleSettingScope::SavedValue IdleSettingScope::Save(LPCWSTR pszName, bool bString) const {
    const CSettingsKey key(m_hRoot);
    SavedValue value{bString, false, {}, {}};
    value.bPresent = bString ? key.ReadString(pszName, &value.text) != FALSE
                             : key.ReadBinary(pszName, &value.bytes) != FALSE;
    return value;
}

void IdleSettingScope::Restore(LPCWSTR pszName, const SavedValue& value) const {
    const CSettingsKey key(m_hRoot);
    HRESULT hr = key.Delete(pszName);
    if (value.bPresent) {
        hr = value.bString ? key.WriteString(pszName, value.text)
                           : key.WriteBinary(pszName, value.bytes);
    }
    EXPECT_EQ(S_OK, hr);
}

void IdleSettingScope::Set(LPCWSTR pszName, const std::wstring& text) const {
    const CSettingsKey key(m_hRoot);
    EXPECT_EQ(S_OK, text.empty() ? key.Delete(pszName) : key.WriteString(pszName, text));
}
