// vacard record: builds the capture graph from the card's source to our renderer and runs it.
#include "tools/commands/CRecordCommand.h"

#include "baseclasses/MediaTypeFunctions.h"

#include "tools/card/CardIdentity.h"
#include "tools/commands/FormatOptions.h"
#include "tools/com/CComApartment.h"
#include "tools/console/CInterruptSignal.h"
#include "tools/console/MeterLine.h"
#include "tools/console/ResultText.h"
#include "tools/console/Text.h"
#include "tools/filters/CDeviceList.h"
#include "tools/wav/CFile.h"

namespace {

constexpr DWORD kWaitPollMs = 50;
// The meter's refresh; a graph event or Ctrl-C ends the wait sooner.
constexpr DWORD kRecordPollMs = 100;
// The format may go between our reading it and connecting with it: so many tries in a row.
constexpr int kConnectTries = 3;
// The rate of a recording whose format is given without one: what most recorders take.
constexpr long kDefaultRate = 48000;

// Adds the command's name and the closing full stop, so problem must come without one. Returning
// the exit code lets Run report and leave in one statement.
int Fail(COutput& out, const std::wstring& problem) {
    out.Error(L"vacard record: " + problem + L".");
    return EXIT_FAILED;
}

// The card's offered format, or false while it offers none (nothing plays into it).
bool OfferedType(IPin* pPin, CMediaType* pmt) {
    CComPointer<IEnumMediaTypes> pTypes;
    if (FAILED(pPin->EnumMediaTypes(pTypes.Receive()))) {
        return false;
    }
    AM_MEDIA_TYPE* pOffered = nullptr;
    // Next gives S_OK only when it filled the one slot asked for, so an empty list counts as
    // nothing offered.
    if (pTypes->Next(1, &pOffered, nullptr) != S_OK || pOffered == nullptr) {
        return false;
    }
    // Set makes its own copy, format block included, so the enumerator's block is freed whether or
    // not the copy succeeded; hr keeps the outcome across that call.
    const HRESULT hr = pmt->Set(*pOffered);
    DeleteMediaType(pOffered);
    return SUCCEEDED(hr);
}

// Asks the card's capture pin for the recording's format, before it connects: whatever then
// plays is converted into it.
HRESULT ChooseFormat(IPin* pCapture, const CWaveFormat& format) {
    CComPointer<IAMStreamConfig> pConfig;
    HRESULT hr =
        pCapture->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(pConfig.Receive()));
    CMediaType mt;
    if (SUCCEEDED(hr)) {
        hr = format.ToMediaType(&mt);
    }
    // pConfig is usable only if the query succeeded, and mt only if the conversion did; otherwise
    // the first failure goes back to Run.
    return SUCCEEDED(hr) ? pConfig->SetFormat(&mt) : hr;
}

// The duration comes from the file's frame count, not from a clock: 96000 frames at 48000 Hz give
// 2 seconds.
std::wstring Summary(const CRecordRenderer::RecordedFile& file) {
    return L"Recorded " + FormatDuration(file.format.FramesToTime(file.llFrames)) + L" of " +
           file.format.Describe() + L" into " + CRecordRenderer::ShownName(file.path) + L".";
}

} // namespace

// The wall time --timeout allows, counted from the command's start.
struct CRecordCommand::Deadline {
    DWORD dwStartTick;
    // The largest --timeout, 1000000 s, is 1000000000 ms: it fits a DWORD and stays clear of
    // INFINITE (4294967295).
    DWORD dwAllowedMs; // INFINITE for no limit

    bool Passed() const {
        // The unsigned subtraction stays right when the tick count wraps to 0 after some 49.7
        // days: from 0xFFFFFF00 to 0x00000100 it gives 0x200, 512 ms.
        return dwAllowedMs != INFINITE && GetTickCount() - dwStartTick >= dwAllowedMs;
    }
    // Waits for Ctrl-C (or hAlso), at most dwMs: true when the wait should end the command.
    bool WaitFor(DWORD dwMs, HANDLE hAlso = nullptr) const {
        // A signalled hAlso ends the wait but does not by itself give true, so the caller goes
        // round its loop again. The deadline is looked at only after the wait, so a command may
        // overrun it by about dwMs.
        return CInterruptSignal::WaitFor(dwMs, hAlso) || Passed();
    }
};

CRecordCommand::CRecordCommand() {
    m_syntax.name = L"record";
    m_syntax.operands = L"OUT.wav | -";
    m_syntax.summary = L"record what plays into the card into a WAV file";
    m_syntax.options = {
        {L"--seconds", L"S", L"stop after S seconds of audio (0.001 to 10000000)", {L"-s"}},
        {L"--timeout", L"S",
         L"stop after S seconds of wall time, played or not (0.001 to 1000000)"},
        {L"--force", L"", L"replace OUT.wav if it exists", {L"-f", L"-y"}},
        {L"--rate", L"HZ", L"record at HZ hertz, one of the card's rates (default 48000)", {L"-r"}},
        {L"--channels",
         L"N",
         L"record N channels: 1, 2 or the player's count (default 2)",
         {L"-c"}},
        {L"--bits", L"N", L"bits per sample: 16, 24 or 32 (default 16); 32 with --float", {L"-b"}},
        {L"--float", L"", L"record 32-bit float samples"},
        {L"--quiet", L"", L"show no progress, meter or summary; errors only", {L"-q"}},
    };
    m_syntax.minOperands = 1;
    m_syntax.maxOperands = 1;
    m_syntax.details =
        L"Finds \"Dravenholt Virtual Audio Card\" among the audio capture devices, as any\n"
        L"capture program does, and writes what it delivers. Started before anything plays, it\n"
        L"waits for a player. The audio is written into OUT.wav.part, which becomes OUT.wav\n"
        L"when the recording ends; an OUT.wav already there is kept unless --force is given.\n"
        L"It records the format the player plays. When that changes, recording goes on in\n"
        L"the first free name of OUT-2.wav, OUT-3.wav and so on. With a format given (any of\n"
        L"--rate, --channels, --bits and --float) the card converts whatever plays into it,\n"
        L"from the start even before a player, and one file holds the whole recording. The\n"
        L"card records 16-, 24- or 32-bit PCM or 32-bit float at 8000, 11025, 16000, 22050,\n"
        L"32000, 44100, 48000, 88200, 96000, 176400 or 192000 Hz, mono, stereo or the\n"
        L"player's channel count. A WAV file holds at most 4 GiB of audio: the recording\n"
        L"ends there. On a terminal it shows the time and each channel's peak level.\n"
        L"Ctrl-C stops; the files are finished properly. A recording that is killed leaves\n"
        L"what it had recorded, but for its last second at most, in the .part file.\n"
        L"--seconds counts recorded audio; --timeout counts wall time from the start, and ends\n"
        L"with status 1 when nothing was played at all.\n"
        L"'-' records to standard output, as the audio comes, one format only; the header's\n"
        L"sizes are fixed at the end where the output can seek (a file), and left unknown in a\n"
        L"pipe. Progress, meter and summary then go to standard error.";
}

// Reads the offered format and tries to connect with that very type, until one of three ends: a
// connection, the error of the last allowed try, or S_FALSE. Run goes on only with S_OK.
HRESULT CRecordCommand::ConnectWhenPlaying(CGraph& graph, IPin* pCapture, IPin* pRecorder,
                                           const Deadline& deadline, COutput& out) {
    bool bSaidWaiting = false;
    int nFailures = 0;
    for (;;) {
        CMediaType mt;
        if (OfferedType(pCapture, &mt)) {
            const HRESULT hr = graph.Connect(pCapture, pRecorder, &mt);
            // Only failed connects count as tries; rounds without an offer do not, so the wait for
            // a player is bounded by the deadline alone. An earlier failure is dropped, and the
            // format is read afresh in the next round.
            if (SUCCEEDED(hr) || ++nFailures == kConnectTries) {
                return hr;
            }
        } else if (!bSaidWaiting) {
            out.Line(L"Waiting for a player: nothing is playing into the card yet (Ctrl-C to "
                     L"give up).");
            bSaidWaiting = true;
        }
        if (deadline.WaitFor(kWaitPollMs)) {
            return S_FALSE;
        }
    }
}

// Only watches, while the graph does the recording: each round drains the graph's events, takes
// one progress snapshot, reports new files, redraws the meter and sleeps. Stopping the graph and
// closing the files is left to Run.
std::wstring CRecordCommand::Record(CGraph& graph, CRecordRenderer* pRenderer,
                                    const Deadline& deadline, COutput& out) {
    // Run has already announced the first file, so those from index 1 on are new here.
    size_t cFilesShown = 1;
    std::wstring problem;
    for (;;) {
        LONG lCode = 0;
        LONG_PTR lParam = 0;
        bool bEnded = false;
        // Drained to the end, since one wake-up may stand for several events. The first abort's
        // text is kept, and a code that is no failure is replaced by E_FAIL, so that the text
        // never describes a success.
        while (graph.NextEvent(&lCode, &lParam)) {
            if (lCode == EC_ERRORABORT && problem.empty()) {
                problem = L"the card's stream failed: " +
                          DescribeResult(FAILED(static_cast<HRESULT>(lParam))
                                             ? static_cast<HRESULT>(lParam)
                                             : E_FAIL);
            }
            bEnded = bEnded || lCode == EC_COMPLETE;
        }
        const CRecordRenderer::Progress progress = pRenderer->GetProgress();
        if (!progress.problem.empty()) {
            return progress.problem;
        }
        if (!problem.empty()) {
            return problem;
        }
        for (; cFilesShown < progress.files.size(); ++cFilesShown) {
            const CRecordRenderer::RecordedFile& file = progress.files[cFilesShown];
            out.Line(L"The format changed to " + file.format.Describe() +
                     L": recording goes on in " + file.path + L" (" + file.partPath +
                     L" until it ends)");
        }
        out.Status(MeterLine(L"Recording ", progress.rtRecorded, pRenderer->Meter().TakePeaks(),
                             out.StatusWidth()));
        // Both ends are tested before the wait, so a finished recording does not sleep another 100
        // ms, and after the meter, so its last state is drawn. The empty text also covers Ctrl-C
        // and the deadline; Run asks the deadline itself which it was.
        if (bEnded || progress.bDone || deadline.WaitFor(kRecordPollMs, graph.EventHandle())) {
            return std::wstring();
        }
    }
}

// Bad options return EXIT_USAGE before COM or the output file is touched. After that come the
// card, the recorder and its file, the graph, the wait for a format and the recording, each
// needing the one before.
int CRecordCommand::Run(const CArguments& args, COutput& out) {
    REFERENCE_TIME rtLimit = -1;
    // The count starts here, so finding the card and waiting for a player use up --timeout too.
    Deadline deadline{GetTickCount(), INFINITE};
    std::wstring problem;
    double seconds = 0;
    double timeout = 0;
    if ((args.Has(L"--seconds") && !args.Number(L"--seconds", 0.001, 1e7, &seconds, &problem)) ||
        (args.Has(L"--timeout") && !args.Number(L"--timeout", 0.001, 1e6, &timeout, &problem))) {
        out.Error(L"vacard record: " + problem + L". Try 'vacard record --help'.");
        return EXIT_USAGE;
    }
    // Filled only when a format option is given; further down IsValid() decides whether the card
    // is asked for a format.
    CWaveFormat chosen;
    if (HasFormatOptions(args) && !ReadFormatOptions(args, kDefaultRate, &chosen, &problem)) {
        out.Error(L"vacard record: " + problem + L". Try 'vacard record --help'.");
        return EXIT_USAGE;
    }
    if (seconds > 0) {
        // In units of 100 ns, rounded to the nearest: 2.5 s become 25000000. The smallest value
        // accepted, 0.001 s, gives 10000, so a given limit never rounds to zero.
        rtLimit = static_cast<REFERENCE_TIME>(seconds * 1e7 + 0.5);
    }
    if (timeout > 0) {
        deadline.dwAllowedMs = static_cast<DWORD>(timeout * 1000 + 0.5);
    }
    const std::wstring timeoutText = L"the --timeout of " + args.Value(L"--timeout") + L" s";
    const std::wstring& path = args.Operands()[0];
    const bool bToStandardOutput = path == CRecordRenderer::STANDARD_OUTPUT;
    // This comes before the first Line or Status call, or their text would end up among the WAV
    // data.
    if (bToStandardOutput) {
        out.LeaveStandardOutputToData();
    }
    // What a recording that ends without audio leaves of the target.
    const std::wstring notWritten =
        bToStandardOutput
            ? L"nothing was written to standard output"
            : path + (CFile::Exists(path) ? L" was left as it was" : L" was not written");
    // Declared ahead of the devices, the graph and the interface pointers, so that it is destroyed
    // after them: interfaces have to be released while COM is still initialised.
    const CComApartment com;
    if (FAILED(com.Result())) {
        return Fail(out, L"cannot initialise COM: " + DescribeResult(com.Result()));
    }
    CDeviceList devices;
    HRESULT hr = devices.Enumerate(CLSID_AudioInputDeviceCategory);
    if (FAILED(hr)) {
        return Fail(out, L"cannot list the audio capture devices: " + DescribeResult(hr));
    }
    const CDeviceList::Device* pCard = devices.FindCard();
    if (pCard == nullptr) {
        return Fail(out, L"the card is not registered: run 'vacard register' first");
    }
    CComPointer<IBaseFilter> pSource;
    if (FAILED(hr = CDeviceList::Bind(*pCard, &pSource))) {
        return Fail(out, L"cannot create the card's capture filter: " + DescribeResult(hr));
    }
    CGraph graph;
    if (FAILED(hr = graph.Create())) {
        return Fail(out, L"cannot create a filter graph: " + DescribeResult(hr));
    }
    // DirectShow constructors by convention write to their HRESULT only on failure, so it has to
    // start as a success.
    hr = S_OK;
    // The raw pointer is for the calls IBaseFilter does not have; pRendererFilter keeps the object
    // alive for it until Run returns.
    auto* pRenderer = new CRecordRenderer(path, rtLimit, args.Has(L"--force"), &hr);
    CComPointer<IBaseFilter> pRendererFilter;
    pRendererFilter.Attach(pRenderer);
    if (FAILED(hr)) {
        return Fail(out, L"cannot create the recorder: " + DescribeResult(hr));
    }
    // Done before the wait for a player, so that a target that cannot be created is reported at
    // once. From here on each way out calls Close on the recorder first.
    if (!pRenderer->CreateFirstFile(&problem)) {
        return Fail(out, problem);
    }
    CComPointer<IPin> pCapture = CGraph::FindPin(pSource.Get(), PINDIR_OUTPUT);
    CComPointer<IPin> pInput = CGraph::FindPin(pRendererFilter.Get(), PINDIR_INPUT);
    if (chosen.IsValid() && pCapture && FAILED(hr = ChooseFormat(pCapture.Get(), chosen))) {
        pRenderer->Close(nullptr);
        // ReadFormatOptions accepts more than the card's help lists, 8 bits for instance, so a
        // refusal by the card counts as a usage error too.
        if (hr == VFW_E_INVALIDMEDIATYPE) {
            out.Error(L"vacard record: the card does not record " + chosen.Describe() +
                      L"; 'vacard record --help' lists the formats it records.");
            return EXIT_USAGE;
        }
        return Fail(out,
                    L"cannot ask the card for " + chosen.Describe() + L": " + DescribeResult(hr));
    }
    // A missing pin, passed over above, is caught here. It leaves hr a success, hence the E_FAIL
    // put in its place for the message.
    if (FAILED(hr = graph.Add(pSource.Get(), CARD_NAME)) ||
        FAILED(hr = graph.Add(pRendererFilter.Get(), L"vacard recorder")) || !pCapture || !pInput) {
        pRenderer->Close(nullptr);
        return Fail(out, L"cannot build the graph: " + DescribeResult(FAILED(hr) ? hr : E_FAIL));
    }
    hr = ConnectWhenPlaying(graph, pCapture.Get(), pInput.Get(), deadline, out);
    if (hr != S_OK) {
        // The recorder's own reason first: its file may have refused the format's header.
        pRenderer->Close(&problem);
        // This text replaces whatever Close reported. Passed() tells a timeout from Ctrl-C, which
        // gets no mention of a time.
        if (hr == S_FALSE) {
            problem = L"nothing was played into the card" +
                      (deadline.Passed() ? L" within " + timeoutText : std::wstring()) + L"; " +
                      notWritten;
        }
        return Fail(out, problem.empty() ? L"cannot connect to the card: " + DescribeResult(hr)
                                         : problem);
    }
    // The connection must have put a file in the list by now: back() may not be called on an empty
    // one.
    const CRecordRenderer::RecordedFile first = pRenderer->GetProgress().files.back();
    out.Line(L"Recording " + first.format.Describe() +
             (bToStandardOutput
                  ? L" to standard output"
                  : L" into " + first.partPath + L", to become " + first.path + L" at the end") +
             L" (Ctrl-C to stop)");
    if (FAILED(hr = graph.Run())) {
        pRenderer->Close(nullptr);
        return Fail(out, L"cannot run the graph: " + DescribeResult(hr));
    }
    problem = Record(graph, pRenderer, deadline, out);
    // Stopped before Close, so that no samples arrive while the files are being finished. The
    // progress is read again after Close, so that the summaries show the files as they ended up.
    graph.Stop();
    std::wstring closeProblem;
    pRenderer->Close(&closeProblem);
    const CRecordRenderer::Progress done = pRenderer->GetProgress();
    // Printed ahead of any failure, so that the user learns which files hold audio even when the
    // recording broke off.
    for (const CRecordRenderer::RecordedFile& file : done.files) {
        out.Line(Summary(file));
    }
    if (!problem.empty() || !closeProblem.empty()) {
        return Fail(out, problem.empty() ? closeProblem : problem);
    }
    if (done.files.empty()) {
        return Fail(out, L"nothing was recorded" +
                             (deadline.Passed() ? L" within " + timeoutText : std::wstring()) +
                             L"; " + notWritten);
    }
    // Reaching the deadline with audio recorded is a success; without any, the branch above has
    // already returned EXIT_FAILED.
    if (deadline.Passed()) {
        out.Line(L"Stopped at " + timeoutText + L".");
    }
    return EXIT_DONE;
}
