// The player's source filter and the recorder's renderer in the system's filter graph, joined
// to each other without the card: the bytes a WAV file holds come out in the recording, with
// the times, pace, loops, limits and file changes the commands rely on.
#include "tests/filters/TestRenderer.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/console/Text.h"
#include "tools/com/CComApartment.h"
#include "tools/filters/CGraph.h"
#include "tools/filters/CPlaySource.h"
#include "tools/filters/CRecordRenderer.h"
#include "tools/tone/CToneGenerator.h"
#include "tools/wav/CFileSequence.h"
#include "tools/wav/CWavReader.h"

#include <gtest/gtest.h>

using namespace dv_test;

namespace {

// Plays WAV files or a tone through CPlaySource into a renderer inside a CGraph and compares what
// arrives with what was sent. The fixture's helpers create each filter, add it to a graph and join
// the pins; RunToCompletion then drives the graph by its events. Tests that read a recording call
// Close on the recorder first, after the graph's scope has ended, so the recorder has to outlive
// the graph. Waits are bounded by this limit in milliseconds, so a stalled stream fails a test
// instead of hanging it. A last test checks the names of follow-up files without a graph.
constexpr DWORD kCompletionMs = 20000;

class PlayRecordGraphTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }

    // A player of the WAV file at path, or of a tone; held by the test and by the graph.
    CPlaySource* AddPlayer(CGraph& graph, std::unique_ptr<CAudioSource> pAudio, bool bLoop,
                           LONGLONG llFrameLimit) {
        // The helpers that return a value check with EXPECT, because a failing ASSERT returns
        // without one and compiles only in void functions.
        HRESULT hr = S_OK;
        auto* pSource = new CPlaySource(std::move(pAudio), bLoop, llFrameLimit, &hr);
        m_filters.emplace_back();
        // m_filters holds the filter from here on, so the raw pointer returned stays good for the
        // whole test, even when the vector grows.
        m_filters.back().Attach(pSource);
        EXPECT_EQ(S_OK, hr);
        EXPECT_TRUE(SUCCEEDED(graph.Add(pSource, L"player")));
        return pSource;
    }

    std::unique_ptr<CAudioSource> OpenWav(const std::wstring& path) {
        std::unique_ptr<CWavReader> pReader(new CWavReader);
        std::wstring problem;
        EXPECT_TRUE(pReader->Open(path, &problem)) << problem;
        // Ownership moves from the reader's pointer to one of the base type; the player then takes
        // it over.
        return std::unique_ptr<CAudioSource>(pReader.release());
    }

    // rtLimit counts 100 ns units: 6000000 ends the recording at 0.6 s, and -1 sets no limit. The
    // first file is created before the filter joins the graph, so a path that cannot be written
    // shows up here and not while running.
    CRecordRenderer* AddRecorder(CGraph& graph, const std::wstring& path, REFERENCE_TIME rtLimit) {
        HRESULT hr = S_OK;
        auto* pRenderer = new CRecordRenderer(path, rtLimit, true, &hr);
        m_filters.emplace_back();
        m_filters.back().Attach(pRenderer);
        EXPECT_EQ(S_OK, hr);
        std::wstring problem;
        EXPECT_TRUE(pRenderer->CreateFirstFile(&problem)) << problem;
        EXPECT_EQ(S_OK, graph.Add(pRenderer, L"recorder"));
        return pRenderer;
    }

    static void Connect(CGraph& graph, CPlaySource* pSource, IBaseFilter* pRenderer) {
        CComPointer<IPin> pIn = CGraph::FindPin(pRenderer, PINDIR_INPUT);
        ASSERT_TRUE(pIn);
        ASSERT_EQ(S_OK, graph.Connect(pSource->Pin(), pIn.Get(), nullptr));
    }

    // Runs the graph until its renderer has seen the end of the stream, then stops it.
    static void RunToCompletion(CGraph& graph) {
        ASSERT_TRUE(SUCCEEDED(graph.Run()));
        const DWORD dwStart = GetTickCount();
        bool bComplete = false;
        // The unsigned difference stays right even when the tick count wraps around to zero during
        // the wait.
        while (!bComplete && GetTickCount() - dwStart < kCompletionMs) {
            LONG lCode = 0;
            LONG_PTR lParam = 0;
            // All waiting events are drained in each round, and bComplete, once set, stays set
            // whatever follows. For EC_ERRORABORT the first parameter is the HRESULT, hence the
            // hex output.
            while (graph.NextEvent(&lCode, &lParam)) {
                EXPECT_NE(EC_ERRORABORT, lCode) << std::hex << lParam;
                bComplete = bComplete || lCode == EC_COMPLETE;
            }
            Sleep(10);
        }
        // This check does not end the function, so the graph is stopped after a timeout as well.
        EXPECT_TRUE(bComplete);
        ASSERT_TRUE(SUCCEEDED(graph.Stop()));
    }

    // Members are destroyed in reverse order: first the filters, then the directory with their
    // files, and COM last. Moving m_com below m_filters would release filters after their
    // apartment had closed.
    CComApartment m_com;
    TempDirectory m_dir;
    std::vector<CComPointer<IBaseFilter>> m_filters; // released after the graphs
};

} // namespace

TEST_F(PlayRecordGraphTest, TheRecordingHoldsTheFilesBytesInEveryFormat) {
    const CWaveFormat formats[] = {
        CWaveFormat::Make(44100, 2, 16, false),
        CWaveFormat::Make(96000, 2, 24, false),
        CWaveFormat::Make(48000, 2, 32, true),
        CWaveFormat::Make(48000, 6, 16, false),
    };
    for (const CWaveFormat& format : formats) {
        SCOPED_TRACE(testing::Message() << format.Describe());
        // 1.25 s: more than one buffer, and a last one cut short.
        const std::vector<BYTE> pattern = CountingPattern(format.BytesPerSecond() * 5 / 4);
        const std::wstring in = m_dir.Path(L"in.wav");
        const std::wstring out = m_dir.Path(L"out.wav");
        WriteWav(in, format, pattern);
        // Declared outside the block because the recorder is still needed once the graph is gone;
        // m_filters keeps it alive.
        CRecordRenderer* pRecorder;
        {
            CGraph graph;
            ASSERT_EQ(S_OK, graph.Create());
            CPlaySource* pSource = AddPlayer(graph, OpenWav(in), false, -1);
            pRecorder = AddRecorder(graph, out, -1);
            Connect(graph, pSource, pRecorder);
            RunToCompletion(graph);
        }
        std::wstring problem;
        // The recording is read only after Close has reported success. ReadWavData also fills in
        // the format compared last, so it has to run before that comparison.
        EXPECT_TRUE(pRecorder->Close(&problem)) << problem;
        CWaveFormat recorded;
        EXPECT_TRUE(ReadWavData(out, &recorded) == pattern);
        EXPECT_TRUE(recorded == format);
    }
}

TEST_F(PlayRecordGraphTest, SamplesFollowEachOtherInTimeAtTheClocksPace) {
    const CWaveFormat format = CWaveFormat::Make(44100, 2, 16, false);
    CGraph graph;
    ASSERT_EQ(S_OK, graph.Create());
    CPlaySource* pSource = AddPlayer(
        graph, std::unique_ptr<CAudioSource>(new CToneGenerator(format, 440)), false, 22050);
    HRESULT hr = S_OK;
    auto* pRenderer = new CTestRenderer(&hr);
    m_filters.emplace_back();
    m_filters.back().Attach(pRenderer);
    ASSERT_EQ(S_OK, graph.Add(pRenderer, L"test renderer"));
    Connect(graph, pSource, pRenderer);
    // Taken before the graph runs, so the time includes its start. The fifth sample starts at
    // frame 17644, just past 400 ms, which gives the lower bound checked below.
    const DWORD dwStart = GetTickCount();
    RunToCompletion(graph);
    // The renderer held each sample until its time on the graph's clock.
    EXPECT_GE(GetTickCount() - dwStart, 400u);
    const std::vector<RenderedSample> rendered = pRenderer->Rendered();
    // Four samples of 4411 frames make 17644, which leaves 4406 of the 22050 for the fifth.
    ASSERT_EQ(5u, rendered.size()); // 4411 frames each, the last one cut at half a second
    EXPECT_EQ(0, rendered.front().rtStart);
    EXPECT_EQ(format.FramesToTime(4411), rendered.front().rtStop);
    for (size_t i = 1; i < rendered.size(); ++i) {
        EXPECT_EQ(rendered[i - 1].rtStop, rendered[i].rtStart);
    }
    // The end must be exact, so rounding may not add up. 4411 frames last 1000226.76 units; adding
    // durations cut to whole units would end at 4999996.
    EXPECT_EQ(5000000, rendered.back().rtStop);
}

TEST_F(PlayRecordGraphTest, ALoopStartsOverUntilTheLimitAndTheRecorderStopsAtItsOwn) {
    const CWaveFormat format = CWaveFormat::Make(8000, 1, 16, false);
    // A quarter of a second is 4000 bytes, or 2000 frames, so the limit of 8000 frames below is
    // exactly four passes.
    const std::vector<BYTE> quarter = CountingPattern(format.BytesPerSecond() / 4);
    const std::wstring in = m_dir.Path(L"quarter.wav");
    WriteWav(in, format, quarter);
    const std::wstring looped = m_dir.Path(L"looped.wav");
    const std::wstring limited = m_dir.Path(L"limited.wav");
    CRecordRenderer* pLooped;
    CRecordRenderer* pLimited;
    {
        CGraph graph;
        ASSERT_EQ(S_OK, graph.Create());
        // Two players of the same file into two recorders: one plays a second of the loop, the
        // other plays on until its recorder has had 0.6 s.
        CPlaySource* pSecond = AddPlayer(graph, OpenWav(in), true, 8000);
        pLooped = AddRecorder(graph, looped, -1);
        Connect(graph, pSecond, pLooped);
        CGraph limitedGraph;
        ASSERT_EQ(S_OK, limitedGraph.Create());
        CPlaySource* pEndless = AddPlayer(limitedGraph, OpenWav(in), true, -1);
        pLimited = AddRecorder(limitedGraph, limited, 6000000);
        Connect(limitedGraph, pEndless, pLimited);
        RunToCompletion(graph);
        // RunToCompletion is not used here: this player loops without a limit, so the wait watches
        // the recorder's own progress instead.
        ASSERT_TRUE(SUCCEEDED(limitedGraph.Run()));
        const DWORD dwStart = GetTickCount();
        while (!pLimited->GetProgress().bDone && GetTickCount() - dwStart < kCompletionMs) {
            Sleep(10);
        }
        EXPECT_TRUE(pLimited->GetProgress().bDone);
        // The recorded time is exactly the limit, although the player goes on delivering: what
        // lies beyond 0.6 s is not counted.
        EXPECT_EQ(6000000, pLimited->GetProgress().rtRecorded);
    }
    EXPECT_TRUE(pLooped->Close(nullptr));
    EXPECT_TRUE(pLimited->Close(nullptr));
    std::vector<BYTE> expected;
    for (int i = 0; i < 4; ++i) {
        expected.insert(expected.end(), quarter.begin(), quarter.end());
    }
    CWaveFormat recorded;
    EXPECT_TRUE(ReadWavData(looped, &recorded) == expected);
    // 0.6 s is 9600 bytes: two whole passes and 1600 bytes of the third. The limit thus falls
    // inside a pass, and the four passes are simply cut to that length.
    expected.resize(format.BytesPerSecond() * 6 / 10);
    EXPECT_TRUE(ReadWavData(limited, &recorded) == expected);
}

TEST_F(PlayRecordGraphTest, ANewFormatGoesIntoTheNextFileAndTheSameFormatStaysInIt) {
    const CWaveFormat first = CWaveFormat::Make(8000, 1, 16, false);
    const CWaveFormat second = CWaveFormat::Make(16000, 2, 16, false);
    const std::vector<BYTE> a = CountingPattern(first.BytesPerSecond() / 2);
    const std::vector<BYTE> b = CountingPattern(second.BytesPerSecond() / 2, 1000);
    WriteWav(m_dir.Path(L"a.wav"), first, a);
    WriteWav(m_dir.Path(L"b.wav"), second, b);
    const std::wstring out = m_dir.Path(L"take.wav");
    CRecordRenderer* pRecorder;
    {
        CGraph graph;
        ASSERT_EQ(S_OK, graph.Create());
        pRecorder = AddRecorder(graph, out, -1);
        CComPointer<IPin> pIn = CGraph::FindPin(pRecorder, PINDIR_INPUT);
        // One recorder takes three players in turn. Going from a to b changes the format and opens
        // a second file; the second b has the same format and is appended to it.
        for (const wchar_t* name : {L"a.wav", L"b.wav", L"b.wav"}) {
            CPlaySource* pSource = AddPlayer(graph, OpenWav(m_dir.Path(name)), false, -1);
            Connect(graph, pSource, pRecorder);
            RunToCompletion(graph);
            // Disconnect frees only the pin it is called on, so both ends need the call. The
            // recorder's input must be free before the next player can be joined to it.
            ASSERT_EQ(S_OK, pIn->Disconnect());
            ASSERT_EQ(S_OK, pSource->Pin()->Disconnect());
        }
    }
    ASSERT_TRUE(pRecorder->Close(nullptr));
    const CRecordRenderer::Progress progress = pRecorder->GetProgress();
    ASSERT_EQ(2u, progress.files.size());
    EXPECT_EQ(m_dir.Path(L"take-2.wav"), progress.files[1].path);
    CWaveFormat recorded;
    EXPECT_TRUE(ReadWavData(out, &recorded) == a);
    EXPECT_TRUE(recorded == first);
    std::vector<BYTE> twice = b;
    twice.insert(twice.end(), b.begin(), b.end());
    EXPECT_TRUE(ReadWavData(m_dir.Path(L"take-2.wav"), &recorded) == twice);
    EXPECT_TRUE(recorded == second);
}

#ifndef _WIN32
// The disk fills part way through: the recording ends, saying so and how much the file kept, and
// the file, under its own name, holds the played bytes up to there.
TEST_F(PlayRecordGraphTest, AFullDiskEndsTheRecordingWithWhatFitUnderItsName) {
    const CWaveFormat format = CWaveFormat::Make(8000, 1, 16, false);
    const std::vector<BYTE> pattern = CountingPattern(format.BytesPerSecond());
    const std::wstring in = m_dir.Path(L"in.wav");
    const std::wstring out = m_dir.Path(L"out.wav");
    WriteWav(in, format, pattern);
    CRecordRenderer* pRecorder;
    {
        // The header, 0.3 s and a byte.
        const FileSizeLimit disk(44 + 4801);
        // Declared after the size limit, the graph is destroyed before it, so the limit holds for
        // as long as the graph exists.
        CGraph graph;
        ASSERT_EQ(S_OK, graph.Create());
        CPlaySource* pSource = AddPlayer(graph, OpenWav(in), false, -1);
        pRecorder = AddRecorder(graph, out, -1);
        Connect(graph, pSource, pRecorder);
        ASSERT_TRUE(SUCCEEDED(graph.Run()));
        const DWORD dwStart = GetTickCount();
        // The wait looks for the recorder's problem text. RunToCompletion would not do, as it
        // counts an EC_ERRORABORT event as a failure and expects the stream to complete.
        while (pRecorder->GetProgress().problem.empty() &&
               GetTickCount() - dwStart < kCompletionMs) {
            Sleep(10);
        }
        ASSERT_TRUE(SUCCEEDED(graph.Stop()));
    }
    std::wstring problem;
    // Close reports the earlier write failure again, even though the graph has stopped and the
    // file has been kept.
    EXPECT_FALSE(pRecorder->Close(&problem));
    const std::wstring said = L"cannot write more of " + out + L": ";
    const std::wstring kept = L"; it keeps the 0:00.3 recorded until then";
    EXPECT_EQ(0u, problem.find(said)) << ToUtf8(problem);
    // Together the two checks fix the start and the end of the message; the reason between them is
    // left open.
    EXPECT_EQ(problem.size() - kept.size(), problem.rfind(kept)) << ToUtf8(problem);
    const CRecordRenderer::Progress progress = pRecorder->GetProgress();
    ASSERT_EQ(1u, progress.files.size());
    // 4801 bytes hold 2400 whole frames of 2 bytes. The odd byte is half a frame and must appear
    // neither in the count nor in the file's data.
    EXPECT_EQ(2400, progress.files[0].llFrames);
    EXPECT_EQ(format.FramesToTime(2400), progress.rtRecorded);
    CWaveFormat recorded;
    EXPECT_TRUE(ReadWavData(out, &recorded) ==
                std::vector<BYTE>(pattern.begin(), pattern.begin() + 4800));
    EXPECT_FALSE(FileExists(out + L".part"));
}
#endif

TEST(FileSequenceTest, LaterFilesTakeANumberBeforeTheExtension) {
    // Only a dot in the last path component can start an extension, and the last such dot counts.
    // The dot in dir.d belongs to a folder, and the leading dot of .hidden is part of the name, so
    // both get the number at the end.
    const struct {
        const wchar_t* path;
        const wchar_t* third;
    } cases[] = {
        {L"out.wav", L"out-3.wav"},
        {L"dir.d/take", L"dir.d/take-3"},
        {L"C:\\rec\\a.b.wav", L"C:\\rec\\a.b-3.wav"},
        {L".hidden", L".hidden-3"},
    };
    for (const auto& c : cases) {
        const CFileSequence names(c.path);
        // Numbering starts at 1, and the first file keeps the given path unchanged.
        EXPECT_EQ(c.path, names.Name(1));
        EXPECT_EQ(c.third, names.Name(3));
    }
}
