// The panel's settings, for this user (what is in effect for them) and for the machine, read
// and written as vacard config does, so that the next recorder gets them; and the module's
// registration as the panel tells it.
#include "panel/model/CCardSettings.h"
#include "panel/model/CCardWatcher.h"

#include "settings/CIdleSettings.h"
#include "settings/CSettingsKey.h"
#include "tests/settings/IdleSettingScope.h"
#include "tests/support/UniqueName.h"
#include "tools/card/CModuleRegistration.h"
#include "tools/card/CardIdentity.h"

#include <gtest/gtest.h>

namespace {

// Each test plants idle settings in the registry through IdleSettingScope, changes or reads them
// through a CCardWatcher, and then checks the result twice: in the watcher's state and through a
// separate reader such as CIdleSettings, CSettingsKey or CCardSettings::Read. The last test does
// the same for the module, with RegisteredSource writing the class's registered path. The tests
// work on real keys under HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT, so the process needs the right
// to write there, and two runs at once would disturb each other.
class CardSettingsTest : public ::testing::Test {
protected:
    CCardWatcher m_watcher{L"X64" + dv_test::UniqueName(L"PanelSettings")};
};

TEST_F(CardSettingsTest, TheUsersScopeShowsWhatIsInEffectAndWritesTheUsersOwn) {
    const IdleSettingScope machine(L"silence", L"44100,16,2", HKEY_LOCAL_MACHINE);
    const IdleSettingScope user(L"");
    const CCardSettingsState& settings = m_watcher.Refresh(GetTickCount()).settings;
    EXPECT_FALSE(settings.bMachine);
    EXPECT_TRUE(settings.bKeepOn);
    EXPECT_EQ(L"set for this machine", settings.origin);
    EXPECT_EQ(L"44100,16,2", settings.idleFormat);

    ASSERT_EQ(S_OK, m_watcher.SetKeepOn(false));
    EXPECT_FALSE(m_watcher.State().settings.bKeepOn);
    EXPECT_EQ(L"set for this user", m_watcher.State().settings.origin);
    // A separate object reads the stored settings, which shows that the change reached the
    // registry and not just the watcher's state.
    CIdleSettings next;
    next.Read();
    EXPECT_EQ(CIdleSettings::WhenIdle::Wait, next.Mode()) << "what the next recorder reads";
    EXPECT_TRUE(CCardSettings::Read(true).bKeepOn) << "the machine's stays";
}

TEST_F(CardSettingsTest, TheMachinesScopeShowsAndWritesTheMachinesOwn) {
    const IdleSettingScope machine(L"", L"", HKEY_LOCAL_MACHINE);
    const IdleSettingScope user(L"wait", L"22050,16,1");
    // No Refresh is called in this test, so ChooseScope itself has to load the machine's settings
    // before the state is read.
    m_watcher.ChooseScope(true);
    // The reference is used again after both writes below, so those checks need State() to hand
    // out the watcher's own state, updated in place; a snapshot would still show the default.
    const CCardSettingsState& settings = m_watcher.State().settings;
    EXPECT_TRUE(settings.bMachine);
    EXPECT_FALSE(settings.bKeepOn);
    EXPECT_EQ(L"the default", settings.origin);
    EXPECT_EQ(L"48000,16,2", settings.idleFormat) << "not the user's";

    ASSERT_EQ(S_OK, m_watcher.SetKeepOn(true));
    ASSERT_EQ(S_OK, m_watcher.SetIdleFormat(L"32000,16,2"));
    std::wstring text;
    EXPECT_TRUE(CSettingsKey(HKEY_LOCAL_MACHINE).ReadString(CIdleSettings::WHEN_IDLE, &text));
    EXPECT_EQ(L"silence", text);
    EXPECT_EQ(L"set for this machine", settings.origin);
    EXPECT_EQ(L"32000,16,2", settings.idleFormat);
    // The machine now holds silence and 32000,16,2, yet this user's wait and 22050,16,1 must still
    // come first.
    const CCardSettingsState mine = CCardSettings::Read(false);
    EXPECT_FALSE(mine.bKeepOn) << "the user's own wins";
    EXPECT_EQ(L"22050,16,1", mine.idleFormat);
}

TEST_F(CardSettingsTest, AnIdleFormatIsCheckedAndTheUsersForgetsTheRememberedOne) {
    const IdleSettingScope user(L"silence", L"44100,16,2");
    CMediaType mt;
    // Make takes the channels before the bits, while the setting's text has them the other way
    // round, as in 44100,16,2.
    ASSERT_EQ(S_OK, CWaveFormat::Make(96000, 2, 24, false).ToMediaType(&mt));
    CIdleSettings remembered;
    remembered.Read();
    remembered.Remember(mt);
    std::vector<BYTE> value;
    // The remembered format must exist at this point, or the later check that it is gone would
    // prove nothing.
    ASSERT_TRUE(CSettingsKey(HKEY_CURRENT_USER).ReadBinary(CIdleSettings::LAST_FORMAT, &value));

    // The first is complete but not accepted as an idle format, the second lacks its channels and
    // the third has no numbers; none may replace the stored 44100,16,2.
    for (const wchar_t* pszRefused : {L"96000,24,2", L"48000,16", L"loud"}) {
        EXPECT_EQ(E_INVALIDARG, m_watcher.SetIdleFormat(pszRefused));
    }
    EXPECT_EQ(L"44100,16,2", m_watcher.State().settings.idleFormat);
    ASSERT_EQ(S_OK, m_watcher.SetIdleFormat(L"16000,16,1"));
    EXPECT_FALSE(CSettingsKey(HKEY_CURRENT_USER).ReadBinary(CIdleSettings::LAST_FORMAT, &value))
        << "a remembered format would be offered before the one chosen";
    CIdleSettings next;
    next.Read();
    EXPECT_TRUE(next.IdleType() == [] {
        CMediaType chosen;
        CIdleSettings::ParseIdleFormat(L"16000,16,1", &chosen);
        return chosen;
    }());
    EXPECT_EQ(L"16-bit PCM, 16000 Hz, mono", CCardSettings::DescribeIdleFormat(L"16000,16,1"));
}

// The source's InprocServer32, set for the test and put back as it was afterwards.
class RegisteredSource {
public:
    RegisteredSource() : m_saved(CModuleRegistration::RegisteredServer(CLSID_CardSource)) {}
    ~RegisteredSource() { Set(m_saved); }

    // An empty path stands for no registration and removes the whole class key, so the destructor
    // also restores a source that was not registered. The function returns void because a failing
    // ASSERT leaves it with a plain return.
    void Set(const std::wstring& path) const {
        // A GUID's text takes 38 characters and a terminator, 39 in all, so it fits.
        WCHAR szClsid[40];
        StringFromGUID2(CLSID_CardSource, szClsid, 40);
        const std::wstring key = std::wstring(L"CLSID\\") + szClsid;
        if (path.empty()) {
            RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
            return;
        }
        HKEY hKey = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExW(HKEY_CLASSES_ROOT, (key + L"\\InprocServer32").c_str(), 0,
                                  nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr));
        // The null name selects the key's default value. The size is in bytes and includes the
        // terminator: a path of 10 characters gives 22.
        RegSetValueExW(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(hKey);
    }

private:
    const std::wstring m_saved;
};

std::wstring ThisProgram() {
    WCHAR sz[1024] = {};
    GetModuleFileNameW(nullptr, sz, 1024);
    return sz;
}

TEST_F(CardSettingsTest, TheModuleShowsWhereItIsRegisteredOrThatItIsNot) {
    const RegisteredSource source;
    // The running program's own path names a file that surely exists.
    const std::wstring present = ThisProgram();
    const std::wstring missing = present + L".gone";
    const struct {
        const char* name;
        std::wstring path;
        std::wstring text;
    } cases[] = {
        {"registered", present, L"Registered at " + present},
        {"file missing", missing,
         L"Registered at " + missing + L", but that file is missing: install the card again."},
        {"not registered", L"",
         L"The card is not registered: install it again, or register it with vacard register."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        source.Set(k.path);
        // The registration is read at the first refresh and once a second after.
        CCardWatcher watcher(L"X64" + dv_test::UniqueName(L"PanelModule"));
        const CCardState& state = watcher.Refresh(GetTickCount());
        // A program carries no version block of the card's; under Windows its own may.
        const std::wstring text = state.ModuleText();
        // The search starts after the R, so the same code finds "Registered at" and "registered:";
        // whatever stands before that, such as "The card is not", is not compared.
        EXPECT_NE(std::wstring::npos, text.find(k.text.substr(k.text.find(L"egistered"))))
            << std::string(text.begin(), text.end());
        EXPECT_EQ(k.path, state.module.path);
    }
}

} // namespace
