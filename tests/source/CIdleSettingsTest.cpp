// Where the idle settings come from: the user's values over the machine's, values that cannot be
// read passing over to the next, and the remembered format before IdleFormat.
#include "source/CIdleSettings.h"
#include "source/CSettingsKey.h"
#include "tests/source/IdleSettingScope.h"
#include "tests/source/TestFormat.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A LastFormat value: the subtype and the format block.
std::vector<BYTE> LastFormatValue(const TestFormat& format, size_t cbCut = 0) {
    // The value opens with the subtype's 16 bytes as they lie in memory, and the format block
    // follows with nothing between them.
    std::vector<BYTE> value(reinterpret_cast<const BYTE*>(&MEDIASUBTYPE_PCM),
                            reinterpret_cast<const BYTE*>(&MEDIASUBTYPE_PCM) + sizeof(GUID));
    const std::vector<BYTE> block = format.Block();
    // cbCut takes bytes off the end of the block only, so the subtype stays whole; it must not
    // exceed the block's size, or the end of the range would lie before its beginning.
    value.insert(value.end(), block.begin(), block.end() - static_cast<std::ptrdiff_t>(cbCut));
    return value;
}

CMediaType TypeOf(const TestFormat& format) {
    std::vector<BYTE> block = format.Block();
    return CMediaType(format.Type(block));
}

// One row of the table: the strings to set, the user's pair before the machine's, then the mode
// and format that Read() must arrive at.
struct SettingsCase {
    const char* name;
    const wchar_t* userWhenIdle;
    const wchar_t* userIdleFormat;
    const wchar_t* machineWhenIdle;
    const wchar_t* machineIdleFormat;
    std::vector<BYTE> lastFormat; // the user's; none when empty
    CIdleSettings::WhenIdle mode;
    TestFormat format;
};

TEST(CIdleSettingsTest, TheUsersValuesWinOverTheMachinesAndUnreadableOnesPassOver) {
    using Mode = CIdleSettings::WhenIdle;
    // Pcm takes rate, channels, bits, while the setting strings give rate, bits, channels:
    // "8000,8,1" is Pcm(8000, 1, 8). The standard format is what remains when no source gives a
    // readable one.
    const TestFormat standard = TestFormat::Pcm(48000, 2, 16);
    const TestFormat cd = TestFormat::Pcm(44100, 2, 16);
    const TestFormat phone = TestFormat::Pcm(8000, 1, 8);
    // Mode and format fall back separately: "any case" takes its mode from the user and its format
    // from the default. In the last row the remembered block lacks its final two bytes, so the
    // user's "8000,8,1" decides instead of the CD format.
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
        // A new object for each row, so that nothing read for the row before can pass for this
        // one's result.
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
    // With no format set, Read() settled on 48000 Hz stereo 16-bit, so this is the type already
    // offered and no value may appear in the key.
    settings.Remember(TypeOf(TestFormat::Pcm(48000, 2, 16)));
    std::vector<BYTE> value;
    EXPECT_FALSE(CSettingsKey(HKEY_CURRENT_USER).ReadBinary(CIdleSettings::LAST_FORMAT, &value));
    settings.Remember(TypeOf(TestFormat::Pcm(44100, 1, 16)));
    // A second object has only the registry to learn the mono format from, so a match shows that
    // it was stored and not just kept in the first object.
    CIdleSettings next;
    next.Read();
    EXPECT_TRUE(next.IdleType() == TypeOf(TestFormat::Pcm(44100, 1, 16)));
}

} // namespace
