// Where the idle settings come from: the user's values over the machine's, values that cannot be
// read passing over to the next, and the remembered format before IdleFormat.
#include "settings/CIdleSettings.h"
#include "settings/CSettingsKey.h"
#include "convert/CWaveFormat.h"
#include "tests/settings/IdleSettingScope.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A LastFormat value: the subtype and the format block.
std::vector<BYTE> LastFormatValue(const CWaveFormat& format, size_t cbCut = 0) {
    const std::vector<BYTE>& block = format.Block();
    std::vector<BYTE> value(sizeof(GUID) + block.size() - cbCut);
    std::memcpy(value.data(), &MEDIASUBTYPE_PCM, sizeof(GUID));
    std::memcpy(value.data() + sizeof(GUID), block.data(), block.size() - cbCut);
    return value;
}

CMediaType TypeOf(const CWaveFormat& format) {
    CMediaType mt;
    EXPECT_EQ(S_OK, format.ToMediaType(&mt));
    return mt;
}

CWaveFormat Pcm(DWORD dwRate, WORD wChannels, WORD wBits) {
    return CWaveFormat::Make(dwRate, wChannels, wBits, false);
}

struct SettingsCase {
    const char* name;
    const wchar_t* userWhenIdle;
    const wchar_t* userIdleFormat;
    const wchar_t* machineWhenIdle;
    const wchar_t* machineIdleFormat;
    std::vector<BYTE> lastFormat; // the user's; none when empty
    CIdleSettings::WhenIdle mode;
    CWaveFormat format;
};

TEST(CIdleSettingsTest, TheUsersValuesWinOverTheMachinesAndUnreadableOnesPassOver) {
    using Mode = CIdleSettings::WhenIdle;
    const CWaveFormat standard = Pcm(48000, 2, 16);
    const CWaveFormat cd = Pcm(44100, 2, 16);
    const CWaveFormat phone = Pcm(8000, 1, 8);
    const std::vector<SettingsCase> cases = {
        {"nothing set", L"", L"", L"", L"", {}, Mode::Wait, standard},
        {"the machine's", L"", L"", L"silence", L"8000,8,1", {}, Mode::Silence, phone},
        {"the user's over the machine's",
         L"wait",
         L"44100,16,2",
         L"silence",
         L"8000,8,1",
         {},
         Mode::Wait,
         cd},
        {"any case", L"SILENCE", L"", L"", L"", {}, Mode::Silence, standard},
        {"unreadable user values",
         L"loud",
         L"44100,24,2",
         L"silence",
         L"8000,8,1",
         {},
         Mode::Silence,
         phone},
        {"unreadable everywhere", L"on", L"44100", L"", L"48000,16,", {}, Mode::Wait, standard},
        {"the remembered format first", L"silence", L"8000,8,1", L"", L"", LastFormatValue(cd),
         Mode::Silence, cd},
        {"a remembered format cut short", L"silence", L"8000,8,1", L"", L"", LastFormatValue(cd, 2),
         Mode::Silence, phone},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        IdleSettingScope user(c.userWhenIdle, c.userIdleFormat);
        IdleSettingScope machine(c.machineWhenIdle, c.machineIdleFormat, HKEY_LOCAL_MACHINE);
        if (!c.lastFormat.empty()) {
            ASSERT_EQ(S_OK, CSettingsKey(HKEY_CURRENT_USER)
                                .WriteBinary(CIdleSettings::LAST_FORMAT, c.lastFormat));
        }
        CIdleSettings settings;
        settings.Read();
        EXPECT_EQ(c.mode, settings.Mode());
        EXPECT_TRUE(settings.IdleType() == TypeOf(c.format));
    }
}

// A remembered format is written only when it is not the one offered already, and is read
// back as the type offered.
TEST(CIdleSettingsTest, APublishedFormatIsRememberedForTheNextRead) {
    IdleSettingScope user(L"silence");
    CIdleSettings settings;
    settings.Read();
    settings.Remember(TypeOf(Pcm(48000, 2, 16)));
    std::vector<BYTE> value;
    EXPECT_FALSE(CSettingsKey(HKEY_CURRENT_USER).ReadBinary(CIdleSettings::LAST_FORMAT, &value));
    settings.Remember(TypeOf(Pcm(44100, 1, 16)));
    CIdleSettings next;
    next.Read();
    EXPECT_TRUE(next.IdleType() == TypeOf(Pcm(44100, 1, 16)));
}

} // namespace
