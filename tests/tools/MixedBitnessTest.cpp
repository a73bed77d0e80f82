// Programs of both bitnesses on one card. A program loads only in-process servers of its own
// bitness, so a 64-bit player reaches the sink of the 64-bit module and a 32-bit recorder the
// source of the 32-bit one: the two meet on the shared channel alone. Both modules are
// registered in this one WoW64 prefix, each with the regsvr32 of its bitness, for this test
// program's run only. The 64-bit build's vacard.exe and module lie in the folder x64 beside it.
#include "tests/module/ConsoleProgram.h"
#include "tests/module/ModuleClasses.h"
#include "tests/module/RegSvr32.h"
#include "tests/module/SystemRegistration.h"
#include "tests/tools/ToolTestSupport.h"
#include "tests/tools/VacardProcess.h"
#include "tools/card/CModuleRegistration.h"
#include "tools/console/Text.h"

#include <gtest/gtest.h>

using namespace dv_test;

namespace {

// What one module needs to be registered and checked: the regsvr32 of its bitness, its file
// and the registry view that programs of its bitness see.
struct CardModule {
    const char* pszBitness;
    const wchar_t* pszRegSvr32;
    std::wstring path;
    REGSAM view;
};

std::vector<CardModule> BothModules() {
    // This program is 32-bit: the system folder it names is the 32-bit one, and "sysnative"
    // names the 64-bit one.
    const std::wstring own = CModuleRegistration::DefaultModulePath();
    const std::wstring folder = own.substr(0, own.find_last_of(L"\\/") + 1);
    return {
        {"64-bit", L"C:\\windows\\sysnative\\regsvr32.exe",
         folder + L"x64\\Dravenholt_Virtual_Audio_Card_x64.ax", KEY_WOW64_64KEY},
        {"32-bit", L"C:\\windows\\syswow64\\regsvr32.exe", own, KEY_WOW64_32KEY},
    };
}

// The capture entry the filter mapper keeps for the source.
std::wstring CaptureEntryKey() {
    return ClassKey(CLSID_AudioInputDeviceCategory) + L"\\Instance\\" + kSourceName;
}

// Both classes lead to the module, and the source is entered as a capture device.
bool IsRegistered(const CardModule& module) {
    bool bRegistered = RegistryKeyExists(CaptureEntryKey(), module.view);
    EXPECT_TRUE(bRegistered) << module.pszBitness << ": no capture entry";
    for (const ModuleClass& c : kModuleClasses) {
        std::wstring server;
        const bool bServer = ReadRegistryString(ClassKey(*c.pClsid) + L"\\InprocServer32", nullptr,
                                                &server, module.view) &&
                             lstrcmpiW(module.path.c_str(), server.c_str()) == 0;
        EXPECT_TRUE(bServer) << module.pszBitness << " " << ToUtf8(c.pszName) << ": "
                             << ToUtf8(server);
        bRegistered = bRegistered && bServer;
    }
    return bRegistered;
}

void ExpectUnregistered(const CardModule& module) {
    for (const ModuleClass& c : kModuleClasses) {
        EXPECT_FALSE(RegistryKeyExists(ClassKey(*c.pClsid), module.view))
            << module.pszBitness << " " << ToUtf8(c.pszName);
    }
    EXPECT_FALSE(RegistryKeyExists(CaptureEntryKey(), module.view)) << module.pszBitness;
}

class MixedBitnessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_bRegistered = true;
        for (const CardModule& module : BothModules()) {
            // What an earlier run may have left is removed first.
            RunRegSvr32(module.pszRegSvr32, module.path, true);
            const ProgramRun run = RunRegSvr32(module.pszRegSvr32, module.path, false);
            const bool bRan = run.bFinished && run.dwExitCode == 0;
            EXPECT_TRUE(bRan) << module.pszBitness << " regsvr32: " << run.output;
            s_bRegistered = IsRegistered(module) && bRan && s_bRegistered;
        }
    }

    static void TearDownTestSuite() {
        for (const CardModule& module : BothModules()) {
            const ProgramRun run = RunRegSvr32(module.pszRegSvr32, module.path, true);
            EXPECT_TRUE(run.bFinished && run.dwExitCode == 0)
                << module.pszBitness << " regsvr32 /u: " << run.output;
            ExpectUnregistered(module);
        }
    }

    void SetUp() override { ASSERT_TRUE(s_bRegistered) << "both modules must be registered"; }

    static bool s_bRegistered;
    TempDirectory m_dir;
};

bool MixedBitnessTest::s_bRegistered = false;

// One mix: the vacard that plays (beside this program, or in the folder x64) and the ffmpeg.exe
// that records.
struct Mix {
    const char* pszName;
    const char* pszPlayer;
    const char* pszRecorder;
};

const Mix kMixes[] = {
    {"64-bit player, 32-bit recorder", "x64/vacard", DV_FFMPEG_X86},
    {"32-bit player, 64-bit recorder", "vacard", DV_FFMPEG_X64},
};

// The player plays a counting pattern once from its start, long enough for ffmpeg to start and
// record; it is ended once ffmpeg is done. ffmpeg joins the live stream whenever it has started,
// so only a lead-in before its first packet may be missing: from the first recorded byte to the
// last, every byte must be the played byte at that point of the stream, frame-aligned, in the
// played format.
TEST_F(MixedBitnessTest, FfmpegOfOneBitnessRecordsAPlayerOfTheOtherByteForByte) {
    const CWaveFormat format = CWaveFormat::Make(44100, 2, 16, false);
    const std::vector<BYTE> pattern = CountingPattern(20 * format.BytesPerSecond());
    WriteWav(m_dir.Path(L"pattern.wav"), format, pattern);
    for (const Mix& mix : kMixes) {
        SCOPED_TRACE(mix.pszName);
        ASSERT_NE(INVALID_FILE_ATTRIBUTES,
                  GetFileAttributesW(HostFileForWindows(mix.pszRecorder).c_str()))
            << "scripts/install-deps installs ffmpeg.exe at " << mix.pszRecorder;
        const std::wstring out = m_dir.Path(L"ffmpeg.wav");
        VacardProcess player({L"play", m_dir.Path(L"pattern.wav"), L"--seconds", L"20"},
                             mix.pszPlayer);
        ASSERT_TRUE(player.Says("Playing")) << player.Output();
        const ProgramRun ffmpeg =
            RunProgram(HostFileForWindows(mix.pszRecorder),
                       {L"-hide_banner", L"-loglevel", L"error", L"-f", L"dshow", L"-i",
                        L"audio=Dravenholt Virtual Audio Card", L"-t", L"2", L"-c:a", L"pcm_s16le",
                        L"-y", out},
                       60000);
        ASSERT_TRUE(ffmpeg.bFinished) << ffmpeg.output;
        EXPECT_EQ(0u, ffmpeg.dwExitCode) << ffmpeg.output;
        ExpectUnbroken(out, format, pattern, 0);
    }
}

} // namespace
