// vacard play: builds the play graph from our source filter to the card's sink and runs it.
#include "tools/commands/CPlayCommand.h"

#include "tools/card/CChannelSnapshot.h"
#include "tools/card/CardIdentity.h"
#include "tools/com/CComApartment.h"
#include "tools/commands/FormatOptions.h"
#include "tools/commands/ToneOptions.h"
#include "tools/console/CInterruptSignal.h"
#include "tools/console/MeterLine.h"
#include "tools/console/ResultText.h"
#include "tools/console/Text.h"
#include "tools/filters/CGraph.h"
#include "tools/filters/CPlaySource.h"
#include "tools/tone/CToneGenerator.h"
#include "tools/wav/CWavReader.h"

namespace {

// Run tries again on this result alone, and ConnectFailure words it as a busy card; other failures
// of Connect are final at once.
constexpr HRESULT HR_CHANNEL_IN_USE = static_cast<HRESULT>(0x800700B7L);
// A player that has just ended leaves its stream to the recorders until they have read it.
constexpr DWORD kBusyRetryMs = 3000;

// A player is still there: the card is busy until it ends, however soon that is, so waiting
// would only turn a refusal into a success that depends on timing.
bool AnotherPlayerPlays() {
    // Each call takes a fresh snapshot. Only S_OK counts: when the section cannot be looked at,
    // the answer is "no player", and Run's loop goes on waiting until its own time limit.
    CChannelSnapshot snapshot;
    return snapshot.Take(CARD_SECTION_NAME) == S_OK && snapshot.WriterPresent();
}
// The step of both waits in Run: between attempts to connect, which makes about 30 within
// kBusyRetryMs, and between updates of the status line.
constexpr DWORD kPollMs = 100;

// The full stop is added here, so problems are passed without one.
int Fail(COutput& out, const std::wstring& problem) {
    out.Error(L"vacard play: " + problem + L".");
    return EXIT_FAILED;
}

std::wstring SinkFailure(HRESULT hr) {
    // This code is singled out because the user can cure it with another command; the rest are
    // given with the system's description.
    if (hr == REGDB_E_CLASSNOTREG) {
        return L"the card is not registered: run 'vacard register' first";
    }
    return L"cannot create the card's sink: " + DescribeResult(hr);
}

std::wstring ConnectFailure(HRESULT hr, const CWaveFormat& format) {
    if (hr == HR_CHANNEL_IN_USE) {
        return L"the card is busy: another program is playing into it, or a recorder still "
               L"holds the stream of one that just stopped";
    }
    // These three results all say that the media type was refused, so the message names the format
    // rather than the connection.
    if (hr == VFW_E_TYPE_NOT_ACCEPTED || hr == VFW_E_NO_ACCEPTABLE_TYPES ||
        hr == VFW_E_INVALIDMEDIATYPE) {
        return L"the card does not take " + format.Describe() + L": " + DescribeResult(hr);
    }
    return L"cannot connect to the card: " + DescribeResult(hr);
}

} // namespace

CPlayCommand::CPlayCommand() {
    m_syntax.name = L"play";
    m_syntax.operands = L"FILE.wav | - | --tone HZ";
    m_syntax.summary = L"play a WAV file or a tone into the card";
    // The tone options come first and the command's own are then inserted before them, so
    // --seconds, --loop and --quiet head the list.
    m_syntax.options = ToneOptionSpecs();
    m_syntax.options.insert(
        m_syntax.options.begin(),
        {{L"--seconds", L"S", L"stop after S seconds (0.001 to 10000000)", {L"-s"}},
         {L"--loop", L"", L"play the file over and over", {L"-l"}},
         {L"--quiet",
          L"",
          L"show no progress, meter or summary; errors and "
          L"warnings only",
          {L"-q"}}});
    // No operand is required, since --tone stands in for the file. That exactly one of the two is
    // given is checked in ReadRequest.
    m_syntax.minOperands = 0;
    m_syntax.maxOperands = 1;
    m_syntax.details =
        L"The file may hold PCM of 8, 16, 24 or 32 bits or IEEE float, plain or extensible,\n"
        L"at any rate and channel count its header states, up to 4 GiB of audio (RF64 files\n"
        L"are not played); a file cut short plays with a warning of what it lacks. '-' plays\n"
        L"standard input, a WAV stream of known or unknown length (not with --loop). It\n"
        L"plays at the pace of the graph's clock; whatever records from \"Dravenholt Virtual\n"
        L"Audio Card\" meanwhile gets it. Ctrl-C stops.";
}

// On success the request holds either a path or a finished tone generator, and Run tells the two
// apart by whether pTone is null.
bool CPlayCommand::ReadRequest(const CArguments& args, Request* pRequest, std::wstring* pProblem) {
    const bool bTone = args.Has(L"--tone");
    // The two sides are equal exactly when both or neither were given: --tone with a file is true
    // == true, and an empty command line is false == false. bTone then picks the message.
    if (bTone == !args.Operands().empty()) {
        *pProblem = bTone ? L"give a WAV file or --tone, not both"
                          : L"give a WAV file to play, or --tone HZ";
        return false;
    }
    // Zero stands for "no limit" in Run. The lower bound of 0.001 keeps a value the user gives
    // from being taken for it.
    pRequest->seconds = 0;
    if (args.Has(L"--seconds") &&
        !args.Number(L"--seconds", 0.001, 1e7, &pRequest->seconds, pProblem)) {
        return false;
    }
    if (!bTone) {
        pRequest->path = args.Operands()[0];
        if (pRequest->path == L"-" && args.Has(L"--loop")) {
            *pProblem = L"--loop cannot play standard input again; give a file";
            return false;
        }
        // Options that would have no effect are refused rather than ignored, here and for --loop
        // with a tone below.
        if (HasFormatOptions(args)) {
            *pProblem = L"--rate, --channels, --bits and --float apply to --tone only; a WAV "
                        L"file brings its own format";
            return false;
        }
        return true;
    }
    if (args.Has(L"--loop")) {
        *pProblem = L"--loop applies to a WAV file; a tone plays until --seconds or Ctrl-C";
        return false;
    }
    CWaveFormat format;
    DWORD dwFrequency = 0;
    if (!ReadToneOptions(args, &format, &dwFrequency, pProblem)) {
        return false;
    }
    pRequest->pTone.reset(new CToneGenerator(format, dwFrequency));
    return true;
}

// Ownership of the reader goes to *ppAudio. *ppReader is only a borrowed view of the same object,
// for the questions CAudioSource does not answer, and is valid as long as the audio source lives.
// Neither is set on failure.
bool CPlayCommand::OpenFile(const std::wstring& path, std::unique_ptr<CAudioSource>* ppAudio,
                            const CWavReader** ppReader, COutput& out, std::wstring* pProblem) {
    std::unique_ptr<CWavReader> pReader(new CWavReader);
    if (!pReader->Open(path, pProblem)) {
        return false;
    }
    // A shortened file is still played, so this only warns. The test for no audio comes after it,
    // so a file that lost all its data gets the warning as well as the error.
    if (pReader->MissingBytes() > 0) {
        WarnCutShort(*pReader, out);
    }
    if (pReader->DataBytes() == 0) {
        *pProblem = pReader->Name() + L" holds no audio";
        return false;
    }
    *ppReader = pReader.get();
    ppAudio->reset(pReader.release());
    return true;
}

// Called before playing for what is known at opening, and again by Run after a stream has ended.
// What was declared is the sum of what is held and what is missing: at 192000 bytes a second,
// 384000 held and 96000 missing give 480000 declared, shown as 2.50 s, 2.00 s and 0.50 s.
void CPlayCommand::WarnCutShort(const CWavReader& reader, COutput& out) {
    const std::wstring& path = reader.Name();
    const CWaveFormat& format = reader.Format();
    const long long llMissing = reader.MissingBytes();
    const long long llDeclared = reader.DataBytes() + llMissing;
    auto seconds = [&](long long cb) {
        return static_cast<double>(cb) / static_cast<double>(format.BytesPerSecond());
    };
    out.Error(Printf(L"vacard play: warning: %ls is cut short: its data chunk declares %lld bytes "
                     L"(%.2f s) but the file holds %lld (%.2f s); %lld bytes (%.2f s) are missing.",
                     path.c_str(), llDeclared, seconds(llDeclared), reader.DataBytes(),
                     seconds(reader.DataBytes()), llMissing, seconds(llMissing)));
}

int CPlayCommand::Run(const CArguments& args, COutput& out) {
    Request request;
    std::wstring problem;
    if (!ReadRequest(args, &request, &problem)) {
        out.Error(L"vacard play: " + problem + L". Try 'vacard play --help'.");
        return EXIT_USAGE;
    }
    // For a file pTone is null, and that is what makes the next test open the path.
    std::unique_ptr<CAudioSource> pAudio = std::move(request.pTone);
    const CWavReader* pReader = nullptr;
    if (!pAudio && !OpenFile(request.path, &pAudio, &pReader, out, &problem)) {
        return Fail(out, problem);
    }
    // Copied now because pAudio is moved into the player's source further down and is empty from
    // then on.
    const CWaveFormat format = pAudio->Format();
    // Seconds become whole frames, rounded to the nearest: 0.001 s at 44100 Hz is 44.1 and gives
    // 44. Without --seconds the limit is -1.
    const LONGLONG llFrameLimit =
        request.seconds > 0 ? static_cast<LONGLONG>(request.seconds * format.Rate() + 0.5) : -1;
    // Declared before the graph and the interface pointers so that it is destroyed after them:
    // their references must be released before CoUninitialize.
    const CComApartment com;
    if (FAILED(com.Result())) {
        return Fail(out, L"cannot initialise COM: " + DescribeResult(com.Result()));
    }
    CGraph graph;
    HRESULT hr = graph.Create();
    if (FAILED(hr)) {
        return Fail(out, L"cannot create a filter graph: " + DescribeResult(hr));
    }
    CComPointer<IBaseFilter> pSink;
    hr = CoCreateInstance(CLSID_CardSink, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          pSink.ReceiveVoid());
    if (FAILED(hr)) {
        return Fail(out, SinkFailure(hr));
    }
    // The constructor can report a failure only through this pointer, so hr has to hold a success
    // beforehand.
    hr = S_OK;
    auto* pSource = new CPlaySource(std::move(pAudio), args.Has(L"--loop"), llFrameLimit, &hr);
    CComPointer<IBaseFilter> pSourceFilter;
    // From here pSourceFilter keeps the filter alive, also on the early returns. The raw pSource
    // remains for what IBaseFilter does not offer, such as Pin() and Audio(), and must not be used
    // beyond pSourceFilter's life.
    pSourceFilter.Attach(pSource);
    if (FAILED(hr)) {
        return Fail(out, L"cannot create the player: " + DescribeResult(hr));
    }
    CComPointer<IPin> pSinkPin = CGraph::FindPin(pSink.Get(), PINDIR_INPUT);
    // The tests run from left to right, so the graph holds both filters before the pin is looked
    // at. If only the pin is missing, hr is still a success, and E_FAIL is reported in its place.
    if (FAILED(hr = graph.Add(pSourceFilter.Get(), L"vacard player")) ||
        FAILED(hr = graph.Add(pSink.Get(), CARD_SINK_NAME)) || !pSinkPin) {
        return Fail(out, L"cannot build the graph: " + DescribeResult(FAILED(hr) ? hr : E_FAIL));
    }
    CMediaType mt;
    if (FAILED(hr = format.ToMediaType(&mt))) {
        return Fail(out, L"cannot describe the format: " + DescribeResult(hr));
    }
    const DWORD dwConnectStart = GetTickCount();
    // The loop ends on any result but "in use", when a live player is found, after kBusyRetryMs,
    // or on Ctrl-C. Connect comes first, so one attempt is always made. The unsigned subtraction
    // stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100 is 512 ms.
    while ((hr = graph.Connect(pSource->Pin(), pSinkPin.Get(), &mt)) == HR_CHANNEL_IN_USE &&
           !AnotherPlayerPlays() && GetTickCount() - dwConnectStart < kBusyRetryMs &&
           !CInterruptSignal::WaitFor(kPollMs)) {
    }
    // Ctrl-C during the wait leaves the last refusal in hr. It is the user's wish and not a
    // failure, so it must be tested before ConnectFailure.
    if (FAILED(hr) && CInterruptSignal::IsRaised()) {
        out.Line(L"Stopped before playing.");
        return EXIT_DONE;
    }
    if (FAILED(hr)) {
        return Fail(out, ConnectFailure(hr, format));
    }
    out.Line(L"Playing " + format.Describe() + L" into " + CARD_NAME + L" (Ctrl-C to stop)");
    if (FAILED(hr = graph.Run())) {
        return Fail(out, L"cannot run the graph: " + DescribeResult(hr));
    }
    const DWORD dwRunStart = GetTickCount();
    std::vector<double> peaks(format.Channels(), 0.0);
    HRESULT hrStream = S_OK;
    bool bComplete = false;
    // WaitFor both paces the loop and notices Ctrl-C. After the end of the stream or an error the
    // pass is still finished, so the status line is brought up to date once more.
    while (!bComplete && SUCCEEDED(hrStream) && !CInterruptSignal::WaitFor(kPollMs)) {
        LONG lCode = 0;
        LONG_PTR lParam = 0;
        // All waiting events are taken in each pass. bComplete is only ever added to, so an event
        // that follows EC_COMPLETE cannot clear it.
        while (graph.NextEvent(&lCode, &lParam)) {
            bComplete = bComplete || lCode == EC_COMPLETE;
            if (lCode == EC_ERRORABORT) {
                // EC_ERRORABORT carries the result in its first parameter. Should that not be a
                // failure code, E_FAIL replaces it, because a success would keep the loop running.
                hrStream =
                    FAILED(static_cast<HRESULT>(lParam)) ? static_cast<HRESULT>(lParam) : E_FAIL;
            }
        }
        // The clock's time, but no further than the audio delivered so far.
        const REFERENCE_TIME rtWall =
            static_cast<REFERENCE_TIME>(GetTickCount() - dwRunStart) * 10000;
        // Both times are in 100-ns units, so 1500 ms on the clock is 15000000. With 2 s delivered
        // the line then shows 1.5 s; at 2.5 s on the clock it stays at 2 s.
        const REFERENCE_TIME rtDelivered = format.FramesToTime(pSource->Pin()->FramesDelivered());
        pSource->Pin()->Meter().TakeNewPeaks(&peaks);
        out.Status(MeterLine(L"Playing ", rtWall < rtDelivered ? rtWall : rtDelivered, peaks,
                             out.StatusWidth()));
    }
    // The graph is stopped before the totals are read, so that the frame count and the missing
    // bytes are final.
    graph.Stop();
    // What a stream lacks is known only at its end.
    if (pReader != nullptr && pReader->IsStream() && pReader->MissingBytes() > 0) {
        WarnCutShort(*pReader, out);
    }
    // Counted from the frames delivered, not from the clock, and used for an error as well as for
    // a normal end.
    const std::wstring played =
        FormatDuration(format.FramesToTime(pSource->Pin()->FramesDelivered()));
    if (FAILED(hrStream)) {
        // The audio source's own words, when it has any, say more than the graph's result code and
        // take its place.
        const std::wstring reason = pSource->Audio().Problem();
        return Fail(out,
                    (reason.empty() ? L"the stream stopped: " + DescribeResult(hrStream) : reason) +
                        L" (after " + played + L")");
    }
    // Ending by Ctrl-C also counts as done; only the wording tells it from a stream that ran to
    // its end.
    out.Line((bComplete ? L"Played " : L"Stopped after ") + played + L" of " + format.Describe() +
             L".");
    return EXIT_DONE;
}
