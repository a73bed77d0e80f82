// The card end to end, as users meet it: vacard play in one process, vacard record (and under
// Wine, ffmpeg's DirectShow capture) in others, the module registered for the test's run only.
// What is played is a counting pattern, so that a recording shows byte for byte where in the
// stream it began and that nothing was lost, repeated or damaged after that.
#include "tests/support/ChildProcess.h"
#ifdef _WIN32
#include "tests/module/ConsoleProgram.h"
#endif
#include "tests/tools/ToolTestSupport.h"
#include "tools/CInterruptSignal.h"
#include "tools/CModuleRegistration.h"
#include "tools/CVacardTool.h"
#include "tools/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace dv_test;

namespace {

constexpr DWORD kLineMs = 20000;
constexpr DWORD kExitMs = 60000;

// The pattern's bytes from position first on, the pattern repeating (as a looped file plays).
bool FollowsPattern(const std::vector<BYTE>& recorded, size_t first, size_t count,
                    const std::vector<BYTE>& pattern) {
    for (size_t i = 0; i < count; ++i) {
        if (recorded[i] != pattern[(first + i) % pattern.size()]) {
            return false;
        }
    }
    return true;
}

// Where in the looped pattern the recording begins, frame-aligned; -1 when nowhere.
long long FindStart(const std::vector<BYTE>& recorded, const std::vector<BYTE>& pattern,
                    size_t cbFrame) {
    const size_t probe = recorded.size() < 64 ? recorded.size() : 64;
    for (size_t first = 0; first < pattern.size(); first += cbFrame) {
        if (FollowsPattern(recorded, first, probe, pattern)) {
            return static_cast<long long>(first);
        }
    }
    return -1;
}

// A recording holds the looped pattern without a break, from wherever it joined; cbExpected
// bytes of it, or (for 0) at least a second.
void ExpectUnbroken(const std::wstring& path, const CWaveFormat& format,
                    const std::vector<BYTE>& pattern, size_t cbExpected) {
    CWaveFormat recordedFormat;
    const std::vector<BYTE> recorded = ReadWavData(path, &recordedFormat);
    EXPECT_TRUE(recordedFormat == format) << recordedFormat.Describe();
    if (cbExpected == 0) {
        ASSERT_GE(recorded.size(), format.BytesPerSecond());
    } else {
        ASSERT_EQ(cbExpected, recorded.size());
    }
    const long long first = FindStart(recorded, pattern, format.BlockAlign());
    ASSERT_GE(first, 0) << "the recording does not begin anywhere in what was played";
    EXPECT_TRUE(FollowsPattern(recorded, static_cast<size_t>(first), recorded.size(), pattern))
        << "the recording breaks off the stream after joining it at byte " << first;
}

class Vacard {
public:
    explicit Vacard(const std::vector<std::wstring>& arguments) : m_child("vacard", arguments) {
        EXPECT_TRUE(m_child.Started());
    }

    // Reads lines until one holds text; false when none did in time.
    bool Says(const std::string& text) {
        for (;;) {
            const std::string line = m_child.ReadLine(kLineMs);
            if (line.empty()) {
                return false;
            }
            m_lines.push_back(line);
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
    }

    // The exit code, once the child has ended in time (-1 otherwise); the rest of its lines
    // are kept.
    long Finish() {
        while (Says("\n")) {
        }
        DWORD code = 0;
        return m_child.Wait(kExitMs, &code) ? static_cast<long>(code) : -1;
    }

    std::string Output() const {
        std::string text;
        for (const std::string& line : m_lines) {
            text += line + "\n";
        }
        return text;
    }

private:
    ChildProcess m_child;
    std::vector<std::string> m_lines;
};

std::string Narrow(const std::wstring& text) {
    return ToUtf8(text);
}

class EndToEndTest : public ::testing::Test {
protected:
    // The card is registered for this test program's run only, from the module beside it.
    static void SetUpTestSuite() {
        std::wstring module;
        std::wstring problem;
        bool bCalled = false;
        CModuleRegistration::Call(CModuleRegistration::DefaultModulePath(), false, &module,
                                  &bCalled, &problem);
        ASSERT_EQ(S_OK, CModuleRegistration::Call(CModuleRegistration::DefaultModulePath(), true,
                                                  &module, &bCalled, &problem))
            << problem;
    }

    static void TearDownTestSuite() {
        std::wstring module;
        std::wstring problem;
        bool bCalled = false;
        EXPECT_EQ(S_OK, CModuleRegistration::Call(CModuleRegistration::DefaultModulePath(), false,
                                                  &module, &bCalled, &problem))
            << problem;
    }

    // A looped pattern of two seconds in the format, as a WAV file to play.
    std::vector<BYTE> WritePattern(const std::wstring& name, const CWaveFormat& format,
                                   size_t firstByte = 0) {
        const std::vector<BYTE> pattern = CountingPattern(2 * format.BytesPerSecond(), firstByte);
        WriteWav(m_dir.Path(name), format, pattern);
        return pattern;
    }

    TempDirectory m_dir;
};

const double kRecordSeconds = 1.5;

size_t BytesOf(const CWaveFormat& format, double seconds) {
    return static_cast<size_t>(format.TimeToFrames(static_cast<REFERENCE_TIME>(seconds * 1e7))) *
           format.BlockAlign();
}

} // namespace

TEST_F(EndToEndTest, ARecorderStartedFirstWaitsThenGetsWhatIsPlayedByteForByte) {
    const CWaveFormat formats[] = {
        CWaveFormat::Make(44100, 2, 16, false),
        CWaveFormat::Make(96000, 2, 24, false),
        CWaveFormat::Make(48000, 2, 32, true),
        CWaveFormat::Make(48000, 6, 16, false),
    };
    for (const CWaveFormat& format : formats) {
        SCOPED_TRACE(testing::Message() << format.Describe());
        const std::vector<BYTE> pattern = WritePattern(L"pattern.wav", format);
        const std::wstring out = m_dir.Path(L"out.wav");
        Vacard recorder({L"record", out, L"--seconds", L"1.5"});
        ASSERT_TRUE(recorder.Says("Waiting for a player")) << recorder.Output();
        Vacard player({L"play", m_dir.Path(L"pattern.wav"), L"--loop", L"--seconds", L"3"});
        EXPECT_TRUE(recorder.Says("Recording " + Narrow(format.Describe()))) << recorder.Output();
        EXPECT_EQ(0, recorder.Finish()) << recorder.Output();
        EXPECT_EQ(0, player.Finish()) << player.Output();
        ExpectUnbroken(out, format, pattern, BytesOf(format, kRecordSeconds));
    }
}

TEST_F(EndToEndTest, TwoRecordersAtOnceBothGetEverything) {
    const CWaveFormat format = CWaveFormat::Make(44100, 2, 16, false);
    const std::vector<BYTE> pattern = WritePattern(L"pattern.wav", format);
    Vacard first({L"record", m_dir.Path(L"first.wav"), L"--seconds", L"1.5"});
    Vacard second({L"record", m_dir.Path(L"second.wav"), L"--seconds", L"1.5"});
    ASSERT_TRUE(first.Says("Waiting for a player")) << first.Output();
    ASSERT_TRUE(second.Says("Waiting for a player")) << second.Output();
    Vacard player({L"play", m_dir.Path(L"pattern.wav"), L"--loop", L"--seconds", L"3"});
    EXPECT_EQ(0, first.Finish()) << first.Output();
    EXPECT_EQ(0, second.Finish()) << second.Output();
    EXPECT_EQ(0, player.Finish()) << player.Output();
    ExpectUnbroken(m_dir.Path(L"first.wav"), format, pattern, BytesOf(format, kRecordSeconds));
    ExpectUnbroken(m_dir.Path(L"second.wav"), format, pattern, BytesOf(format, kRecordSeconds));
}

TEST_F(EndToEndTest, ASecondPlayerIsToldTheCardIsBusy) {
    Vacard first({L"play", L"--tone", L"440", L"--seconds", L"5"});
    ASSERT_TRUE(first.Says("Playing")) << first.Output();
    CapturedOutput out;
    EXPECT_EQ(1, CVacardTool().Run({L"play", L"--tone", L"300", L"--seconds", L"1"}, out));
    EXPECT_NE(std::wstring::npos,
              out.AllErrors().find(L"the card is busy: another program is playing into it"))
        << out.AllErrors();
    EXPECT_EQ(0, first.Finish()) << first.Output();
}

// A vacard command run in this process, as the command line would run it, until Ctrl-C.
struct InterruptedCommand {
    int code = -1;
    CapturedOutput out;
};

InterruptedCommand RunUntilCtrlC(const std::vector<std::wstring>& words, DWORD dwInterruptAfterMs) {
    InterruptedCommand run;
    CInterruptSignal::Clear();
    std::thread command([&] { run.code = CVacardTool().Run(words, run.out); });
    Sleep(dwInterruptAfterMs);
    CInterruptSignal::Raise();
    command.join();
    CInterruptSignal::Clear();
    return run;
}

TEST_F(EndToEndTest, CtrlCStopsAPlayer) {
    const InterruptedCommand player = RunUntilCtrlC({L"play", L"--tone", L"440"}, 1000);
    EXPECT_EQ(0, player.code) << player.out.AllErrors();
    EXPECT_NE(std::wstring::npos, player.out.AllLines().find(L"Stopped after 0:0"))
        << player.out.AllLines();
}

TEST_F(EndToEndTest, CtrlCEndsARecordingWithItsFileFinished) {
    const CWaveFormat format = CWaveFormat::Make(44100, 2, 16, false);
    const std::vector<BYTE> pattern = WritePattern(L"pattern.wav", format);
    Vacard player({L"play", m_dir.Path(L"pattern.wav"), L"--loop", L"--seconds", L"10"});
    ASSERT_TRUE(player.Says("Playing")) << player.Output();
    const std::wstring out = m_dir.Path(L"interrupted.wav");
    const InterruptedCommand recording = RunUntilCtrlC({L"record", out}, 1500);
    EXPECT_EQ(0, recording.code) << recording.out.AllErrors();
    EXPECT_NE(std::wstring::npos, recording.out.AllLines().find(L"Recorded "))
        << recording.out.AllLines();
    // Its header tells the length of all it holds.
    const std::vector<BYTE> file = ReadBytes(out);
    ASSERT_GT(file.size(), 44u);
    ExpectUnbroken(out, format, pattern, file.size() - 44);
}

TEST_F(EndToEndTest, CtrlCWhileWaitingForAPlayerLeavesNoFile) {
    const std::wstring out = m_dir.Path(L"never.wav");
    const InterruptedCommand recording = RunUntilCtrlC({L"record", out}, 500);
    EXPECT_EQ(1, recording.code);
    EXPECT_NE(std::wstring::npos, recording.out.AllLines().find(L"Waiting for a player"));
    EXPECT_NE(std::wstring::npos,
              recording.out.AllErrors().find(L"nothing was played into the card; " + out +
                                             L" was not written"))
        << recording.out.AllErrors();
    EXPECT_FALSE(FileExists(out));
}

// The recorder of a format change: a player of one format, then one of another.
class FormatChangeTest : public EndToEndTest {
protected:
    void RecordAChange() {
        m_first = WritePattern(L"first.wav", m_before);
        m_second = WritePattern(L"second.wav", m_after, 1 << 24);
        Vacard recorder({L"record", m_dir.Path(L"take.wav"), L"--seconds", L"2.5"});
        ASSERT_TRUE(recorder.Says("Waiting for a player")) << recorder.Output();
        {
            Vacard player({L"play", m_dir.Path(L"first.wav"), L"--seconds", L"1"});
            EXPECT_EQ(0, player.Finish()) << player.Output();
        }
        Vacard player({L"play", m_dir.Path(L"second.wav"), L"--loop", L"--seconds", L"5"});
        EXPECT_TRUE(recorder.Says("The format changed to " + Narrow(m_after.Describe()) +
                                  ": recording goes on in " + Narrow(m_dir.Path(L"take-2.wav"))))
            << recorder.Output();
        EXPECT_EQ(0, recorder.Finish()) << recorder.Output();
        EXPECT_EQ(0, player.Finish()) << player.Output();
        CWaveFormat format;
        m_cbFirstFile = ReadWavData(m_dir.Path(L"take.wav"), &format).size();
        m_cbSecondFile = ReadWavData(m_dir.Path(L"take-2.wav"), &format).size();
    }

    const CWaveFormat m_before = CWaveFormat::Make(44100, 2, 16, false);
    const CWaveFormat m_after = CWaveFormat::Make(48000, 1, 16, false);
    std::vector<BYTE> m_first;
    std::vector<BYTE> m_second;
    size_t m_cbFirstFile = 0;
    size_t m_cbSecondFile = 0;
};

TEST_F(FormatChangeTest, TheNewFormatGoesOnInTheNextFile) {
    RecordAChange();
    // The first file begins as the first player played; the second holds the second player's
    // stream unbroken, and together they last as long as asked.
    ASSERT_GT(m_cbFirstFile, m_before.BytesPerSecond() / 2);
    CWaveFormat format;
    std::vector<BYTE> opening = ReadWavData(m_dir.Path(L"take.wav"), &format);
    EXPECT_TRUE(format == m_before);
    opening.resize(m_before.BytesPerSecond() / 2);
    const long long first = FindStart(opening, m_first, m_before.BlockAlign());
    ASSERT_GE(first, 0);
    EXPECT_TRUE(FollowsPattern(opening, static_cast<size_t>(first), opening.size(), m_first));
    ExpectUnbroken(m_dir.Path(L"take-2.wav"), m_after, m_second, m_cbSecondFile);
    const double seconds = static_cast<double>(m_cbFirstFile) / m_before.BytesPerSecond() +
                           static_cast<double>(m_cbSecondFile) / m_after.BytesPerSecond();
    EXPECT_NEAR(2.5, seconds, 0.001);
}

// The first packet of the new format goes with the sample that carries the format, so none of
// it ends the old file written as the old format.
TEST_F(FormatChangeTest, NoPacketOfTheNewFormatGoesIntoTheOldFile) {
    RecordAChange();
    ExpectUnbroken(m_dir.Path(L"take.wav"), m_before, m_first, m_cbFirstFile);
}

#ifdef _WIN32
// ffmpeg.exe is a Windows program: it meets the card through the system's own device enumerator
// and filter graph, under Wine here.
TEST_F(EndToEndTest, FfmpegRecordsWhatVacardPlaysByteForByte) {
    const CWaveFormat format = CWaveFormat::Make(44100, 2, 16, false);
    const std::vector<BYTE> pattern = WritePattern(L"pattern.wav", format);
    const std::wstring out = m_dir.Path(L"ffmpeg.wav");
    // Played long enough for ffmpeg to start; ended once ffmpeg is done.
    Vacard player({L"play", m_dir.Path(L"pattern.wav"), L"--loop", L"--seconds", L"30"});
    ASSERT_TRUE(player.Says("Playing")) << player.Output();
    const ProgramRun ffmpeg = RunProgram(HostFileForWindows(DV_FFMPEG),
                                         {L"-hide_banner", L"-loglevel", L"error", L"-f", L"dshow",
                                          L"-i", L"audio=Dravenholt Virtual Audio Card", L"-t",
                                          L"2", L"-c:a", L"pcm_s16le", L"-y", out},
                                         kExitMs);
    ASSERT_TRUE(ffmpeg.bFinished) << ffmpeg.output;
    EXPECT_EQ(0u, ffmpeg.dwExitCode) << ffmpeg.output;
    ExpectUnbroken(out, format, pattern, 0);
}
#endif
