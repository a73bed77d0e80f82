// The card end to end, as users meet it: vacard play in one process, vacard record (and under
// Wine, ffmpeg's DirectShow capture) in others, the module registered for the test's run only.
// What is played is a counting pattern, so that a recording shows byte for byte where in the
// stream it began and that nothing was lost, repeated or damaged after that.
#ifdef _WIN32
#include "tests/module/ConsoleProgram.h"
#endif
#include "tests/tools/RegisteredCardTest.h"
#include "tests/tools/ToolTestSupport.h"
#include "tests/tools/VacardProcess.h"
#include "tools/CVacardTool.h"
#include "tools/console/CInterruptSignal.h"
#include "tools/console/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

using namespace dv_test;

namespace {

std::string Narrow(const std::wstring& text) {
    return ToUtf8(text);
}

class EndToEndTest : public RegisteredCardTest {
protected:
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
        VacardProcess recorder({L"record", out, L"-f", L"--seconds", L"1.5"});
        ASSERT_TRUE(recorder.Says("Waiting for a player")) << recorder.Output();
        VacardProcess player({L"play", m_dir.Path(L"pattern.wav"), L"--loop", L"--seconds", L"3"});
        EXPECT_TRUE(recorder.Says("Recording " + Narrow(format.Describe()))) << recorder.Output();
        EXPECT_EQ(0, recorder.Finish()) << recorder.Output();
        EXPECT_EQ(0, player.Finish()) << player.Output();
        // A recorder that waited gets the stream from its first byte.
        EXPECT_EQ(0, ExpectUnbroken(out, format, pattern, BytesOf(format, kRecordSeconds)));
    }
}

TEST_F(EndToEndTest, TwoRecordersAtOnceBothGetEverything) {
    const CWaveFormat format = CWaveFormat::Make(44100, 2, 16, false);
    const std::vector<BYTE> pattern = WritePattern(L"pattern.wav", format);
    VacardProcess first({L"record", m_dir.Path(L"first.wav"), L"--seconds", L"1.5"});
    VacardProcess second({L"record", m_dir.Path(L"second.wav"), L"--seconds", L"1.5"});
    ASSERT_TRUE(first.Says("Waiting for a player")) << first.Output();
    ASSERT_TRUE(second.Says("Waiting for a player")) << second.Output();
    VacardProcess player({L"play", m_dir.Path(L"pattern.wav"), L"--loop", L"--seconds", L"3"});
    EXPECT_EQ(0, first.Finish()) << first.Output();
    EXPECT_EQ(0, second.Finish()) << second.Output();
    EXPECT_EQ(0, player.Finish()) << player.Output();
    EXPECT_EQ(0, ExpectUnbroken(m_dir.Path(L"first.wav"), format, pattern,
                                BytesOf(format, kRecordSeconds)));
    EXPECT_EQ(0, ExpectUnbroken(m_dir.Path(L"second.wav"), format, pattern,
                                BytesOf(format, kRecordSeconds)));
}

TEST_F(EndToEndTest, RegisteringARegisteredCardSaysSoAndRenewsIt) {
    CapturedOutput out;
    EXPECT_EQ(0, CVacardTool().Run({L"register"}, out)) << out.AllErrors();
    EXPECT_NE(std::wstring::npos,
              out.AllLines().find(L"The card was registered already; its registration is renewed"))
        << out.AllLines();
    EXPECT_NE(std::wstring::npos,
              out.AllLines().find(L"The source is listed among the audio capture devices"))
        << out.AllLines();
}

TEST_F(EndToEndTest, ASecondPlayerIsToldTheCardIsBusy) {
    VacardProcess first({L"play", L"--tone", L"440", L"--seconds", L"5"});
    ASSERT_TRUE(first.Says("Playing")) << first.Output();
    CapturedOutput out;
    EXPECT_EQ(1, CVacardTool().Run({L"play", L"--tone", L"300", L"--seconds", L"1"}, out));
    EXPECT_NE(std::wstring::npos,
              out.AllErrors().find(L"the card is busy: another program is playing into it"))
        << out.AllErrors();
    EXPECT_EQ(0, first.Finish()) << first.Output();
}

// A second player while one plays is refused at once, also when the first ends within the time a
// player waits for a card whose last player has just ended; the recording holds the first only.
TEST_F(EndToEndTest, ASecondPlayerInAnotherProcessIsRefusedWhileOnePlays) {
    const CWaveFormat format = CWaveFormat::Make(44100, 2, 16, false);
    const std::vector<BYTE> pattern = WritePattern(L"pattern.wav", format);
    const std::wstring out = m_dir.Path(L"out.wav");
    VacardProcess recorder({L"record", out, L"--seconds", L"2"});
    ASSERT_TRUE(recorder.Says("Waiting for a player")) << recorder.Output();
    VacardProcess first({L"play", m_dir.Path(L"pattern.wav"), L"--seconds", L"2"});
    ASSERT_TRUE(first.Says("Playing")) << first.Output();
    const DWORD dwStart = GetTickCount();
    VacardProcess second({L"play", L"--tone", L"300", L"--seconds", L"1"});
    EXPECT_EQ(1, second.Finish()) << second.Output();
    EXPECT_NE(std::string::npos, second.Output().find("the card is busy")) << second.Output();
    std::printf("[ info ] the second player was refused %lu ms after it started\n",
                static_cast<unsigned long>(GetTickCount() - dwStart));
    EXPECT_EQ(0, first.Finish()) << first.Output();
    EXPECT_EQ(0, recorder.Finish()) << recorder.Output();
    EXPECT_EQ(0, ExpectUnbroken(out, format, pattern, format.BytesPerSecond() * 2));
}

// A file cut short plays what it holds and says how much of what its header declares is missing.
// A file cut short warns before it plays; standard input, which cannot be measured first, once
// it has ended.
TEST_F(EndToEndTest, AFileCutShortPlaysWithAWarningOfWhatIsMissing) {
    const CWaveFormat format = CWaveFormat::Make(44100, 2, 16, false);
    WriteWav(m_dir.Path(L"whole.wav"), format, CountingPattern(format.BytesPerSecond()));
    std::vector<BYTE> bytes = ReadBytes(m_dir.Path(L"whole.wav"));
    bytes.resize(20000);
    WriteBytes(m_dir.Path(L"cut.wav"), bytes);
    for (const bool bStandardInput : {false, true}) {
        SCOPED_TRACE(bStandardInput ? "standard input" : "a file");
        VacardProcess player({L"play", bStandardInput ? L"-" : m_dir.Path(L"cut.wav")});
        if (bStandardInput) {
            EXPECT_TRUE(player.Feed(bytes));
        }
        EXPECT_EQ(0, player.Finish()) << player.Output();
        EXPECT_NE(std::string::npos,
                  player.Output().find("is cut short: its data chunk declares 176400 bytes (1.00 "
                                       "s) but the file holds 19956 (0.11 s); 156444 bytes (0.89 "
                                       "s) are missing"))
            << player.Output();
        EXPECT_NE(std::string::npos, player.Output().find("Played 0:00.1")) << player.Output();
    }
}

namespace {

std::uint32_t SizeAt(const std::string& bytes, size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<BYTE>(bytes.at(offset + static_cast<size_t>(i)));
    }
    return value;
}

// The bytes of a WAV file as a program writing to a pipe gives them: its sizes unknown.
std::vector<BYTE> AsStream(std::vector<BYTE> file) {
    const size_t data = std::string(file.begin(), file.end()).find("data");
    for (size_t offset : {size_t{4}, data + 4}) {
        std::fill(file.begin() + static_cast<std::ptrdiff_t>(offset),
                  file.begin() + static_cast<std::ptrdiff_t>(offset) + 4, BYTE{0xFF});
    }
    return file;
}

bool ErrorsSay(ChildProcess& child, const std::string& text) {
    for (std::string line; !(line = child.ReadErrorLine(20000)).empty();) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

// '-' is standard input to play and standard output to record, as with sox and ffmpeg: a stream
// of unknown length goes through the card byte for byte, and the recorder's words go to its
// standard error, leaving its standard output to the audio.
TEST_F(EndToEndTest, StandardInputPlaysAndStandardOutputRecordsThroughPipes) {
    const CWaveFormat format = CWaveFormat::Make(48000, 2, 16, false);
    const std::vector<BYTE> pattern = WritePattern(L"pattern.wav", format);
    ChildProcess recorder("vacard", {L"record", L"-", L"-s", L"1.5"}, ChildErrors::Apart);
    ASSERT_TRUE(ErrorsSay(recorder, "Waiting for a player"));
    VacardProcess player({L"play", L"-"});
    EXPECT_TRUE(player.Feed(AsStream(ReadBytes(m_dir.Path(L"pattern.wav")))));
    std::string recorded;
    EXPECT_TRUE(recorder.ReadToEnd(20000, &recorded));
    EXPECT_TRUE(ErrorsSay(recorder, "Recorded 0:01.5 of " + Narrow(format.Describe()) +
                                        " into standard output."));
    DWORD dwExit = 1;
    EXPECT_TRUE(recorder.Wait(10000, &dwExit));
    EXPECT_EQ(0u, dwExit);
    EXPECT_EQ(0, player.Finish()) << player.Output();

    const size_t data = recorded.find("data");
    ASSERT_NE(std::string::npos, data);
    EXPECT_EQ(0u, recorded.rfind("RIFF", 0));
    EXPECT_EQ(0xFFFFFFFFu, SizeAt(recorded, 4));
    EXPECT_EQ(0xFFFFFFFFu, SizeAt(recorded, data + 4));
    const std::vector<BYTE> audio(recorded.begin() + static_cast<std::ptrdiff_t>(data) + 8,
                                  recorded.end());
    EXPECT_EQ(BytesOf(format, kRecordSeconds), audio.size());
    EXPECT_TRUE(FollowsPattern(audio, 0, audio.size(), pattern));
}

// An existing target: refused without --force; with it, replaced only by a finished recording,
// never emptied or removed by one that ends without audio or is killed.
class KeptFileTest : public EndToEndTest {
protected:
    void SetUp() override {
        m_keep = m_dir.Path(L"keep.wav");
        WriteBytes(m_keep, m_kept);
    }

    std::string KeepText() const { return Narrow(m_keep); }

    std::wstring m_keep;
    const std::vector<BYTE> m_kept = CountingPattern(1000, 12345);
    const CWaveFormat m_format = CWaveFormat::Make(44100, 2, 16, false);
};

TEST_F(KeptFileTest, ARecordingEndingWithoutAudioLeavesTheTargetAsItWas) {
    struct Case {
        std::vector<std::wstring> options;
        const char* said;
    };
    const Case cases[] = {
        {{}, " exists already: give --force (-f or -y) to replace it"},
        {{L"--force", L"--timeout", L"1.5"},
         "nothing was played into the card within the --timeout of 1.5 s; "},
        {{L"-y", L"--timeout", L"1.5"}, " was left as it was"},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> words = {L"record", m_keep};
        words.insert(words.end(), c.options.begin(), c.options.end());
        VacardProcess recorder(words);
        EXPECT_EQ(1, recorder.Finish()) << recorder.Output();
        EXPECT_NE(std::string::npos, recorder.Output().find(c.said)) << recorder.Output();
        EXPECT_EQ(m_kept, ReadBytes(m_keep));
        EXPECT_FALSE(FileExists(m_keep + L".part"));
    }
}

TEST_F(KeptFileTest, AFinishedRecordingReplacesTheTargetWithForce) {
    const std::vector<BYTE> pattern = WritePattern(L"pattern.wav", m_format);
    VacardProcess recorder({L"record", m_keep, L"-f", L"-s", L"1.78"});
    ASSERT_TRUE(recorder.Says("Waiting for a player")) << recorder.Output();
    VacardProcess player({L"play", m_dir.Path(L"pattern.wav"), L"--loop", L"-s", L"4"});
    EXPECT_TRUE(recorder.Says("into " + KeepText() + ".part, to become " + KeepText()))
        << recorder.Output();
    EXPECT_EQ(0, recorder.Finish()) << recorder.Output();
    // 1.78 s rounds to 1.8, as 'vacard check' shows 1.78.
    EXPECT_NE(std::string::npos, recorder.Output().find("Recorded 0:01.8 of")) << recorder.Output();
    EXPECT_EQ(0, player.Finish()) << player.Output();
    EXPECT_EQ(0, ExpectUnbroken(m_keep, m_format, pattern, BytesOf(m_format, 1.78)));
    EXPECT_FALSE(FileExists(m_keep + L".part"));
}

TEST_F(KeptFileTest, AKilledRecordingLeavesItsAudioInThePartFile) {
    const std::vector<BYTE> pattern = WritePattern(L"pattern.wav", m_format);
    WriteBytes(m_keep + L".part", m_kept); // a killed recording's file of before is kept too
    VacardProcess player({L"play", m_dir.Path(L"pattern.wav"), L"--loop", L"-s", L"10"});
    ASSERT_TRUE(player.Says("Playing")) << player.Output();
    VacardProcess recorder({L"record", m_keep, L"--force"});
    const std::wstring part = m_keep + L"-2.part";
    ASSERT_TRUE(recorder.Says("into " + Narrow(part) + ", to become " + KeepText()))
        << recorder.Output();
    Sleep(2500);
    recorder.Kill();
    EXPECT_EQ(m_kept, ReadBytes(m_keep));
    EXPECT_EQ(m_kept, ReadBytes(m_keep + L".part"));
    // Its header was brought up to date a second ago at most.
    CWaveFormat format;
    const size_t cbRecorded = ReadWavData(part, &format).size();
    EXPECT_GE(cbRecorded, static_cast<size_t>(m_format.BytesPerSecond()));
    EXPECT_NE(-1, ExpectUnbroken(part, m_format, pattern, cbRecorded));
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
    VacardProcess player({L"play", m_dir.Path(L"pattern.wav"), L"--loop", L"--seconds", L"10"});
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
    // nextName: the name the second format's file takes.
    void RecordAChange(const std::wstring& nextName = L"take-2.wav") {
        m_first = WritePattern(L"first.wav", m_before);
        m_second = WritePattern(L"second.wav", m_after, 1 << 24);
        VacardProcess recorder({L"record", m_dir.Path(L"take.wav"), L"-f", L"--seconds", L"2.5"});
        ASSERT_TRUE(recorder.Says("Waiting for a player")) << recorder.Output();
        {
            VacardProcess player({L"play", m_dir.Path(L"first.wav"), L"--seconds", L"1"});
            EXPECT_EQ(0, player.Finish()) << player.Output();
        }
        VacardProcess player({L"play", m_dir.Path(L"second.wav"), L"--loop", L"--seconds", L"5"});
        EXPECT_TRUE(recorder.Says("The format changed to " + Narrow(m_after.Describe()) +
                                  ": recording goes on in " + Narrow(m_dir.Path(nextName))))
            << recorder.Output();
        EXPECT_EQ(0, recorder.Finish()) << recorder.Output();
        EXPECT_EQ(0, player.Finish()) << player.Output();
        CWaveFormat format;
        m_cbFirstFile = ReadWavData(m_dir.Path(L"take.wav"), &format).size();
        m_cbSecondFile = ReadWavData(m_dir.Path(nextName), &format).size();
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
    // The first file holds the first player's second whole; the second holds the second
    // player's stream from its first byte, and together they last as long as asked.
    EXPECT_EQ(m_before.BytesPerSecond(), m_cbFirstFile);
    EXPECT_EQ(0, ExpectUnbroken(m_dir.Path(L"take.wav"), m_before, m_first, m_cbFirstFile));
    EXPECT_EQ(0, ExpectUnbroken(m_dir.Path(L"take-2.wav"), m_after, m_second, m_cbSecondFile));
    const double seconds = static_cast<double>(m_cbFirstFile) / m_before.BytesPerSecond() +
                           static_cast<double>(m_cbSecondFile) / m_after.BytesPerSecond();
    EXPECT_NEAR(2.5, seconds, 0.001);
}

// The first packet of the new format goes with the sample that carries the format, so none of
// it ends the old file written as the old format.
TEST_F(FormatChangeTest, NoPacketOfTheNewFormatGoesIntoTheOldFile) {
    RecordAChange();
    EXPECT_EQ(0, ExpectUnbroken(m_dir.Path(L"take.wav"), m_before, m_first, m_cbFirstFile));
}

TEST_F(FormatChangeTest, TheNextFileTakesTheFirstFreeName) {
    const std::vector<BYTE> unrelated = CountingPattern(1000, 777);
    WriteBytes(m_dir.Path(L"take-2.wav"), unrelated);
    RecordAChange(L"take-3.wav");
    EXPECT_EQ(unrelated, ReadBytes(m_dir.Path(L"take-2.wav")));
    EXPECT_EQ(0, ExpectUnbroken(m_dir.Path(L"take-3.wav"), m_after, m_second, m_cbSecondFile));
}

#ifdef _WIN32
// ffmpeg.exe is a Windows program: it meets the card through the system's own device enumerator
// and filter graph, under Wine here.
TEST_F(EndToEndTest, FfmpegRecordsWhatVacardPlaysByteForByte) {
    const CWaveFormat format = CWaveFormat::Make(44100, 2, 16, false);
    const std::vector<BYTE> pattern = WritePattern(L"pattern.wav", format);
    const std::wstring out = m_dir.Path(L"ffmpeg.wav");
    // Played long enough for ffmpeg to start; ended once ffmpeg is done.
    VacardProcess player({L"play", m_dir.Path(L"pattern.wav"), L"--loop", L"--seconds", L"30"});
    ASSERT_TRUE(player.Says("Playing")) << player.Output();
    const ProgramRun ffmpeg = RunProgram(HostFileForWindows(DV_FFMPEG),
                                         {L"-hide_banner", L"-loglevel", L"error", L"-f", L"dshow",
                                          L"-i", L"audio=Dravenholt Virtual Audio Card", L"-t",
                                          L"2", L"-c:a", L"pcm_s16le", L"-y", out},
                                         60000);
    ASSERT_TRUE(ffmpeg.bFinished) << ffmpeg.output;
    EXPECT_EQ(0u, ffmpeg.dwExitCode) << ffmpeg.output;
    ExpectUnbroken(out, format, pattern, 0);
}
#endif
