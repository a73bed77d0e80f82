// vacard check: reads a recording and reports whether it holds the tone that was played.
#include "tools/commands/CCheckCommand.h"

#include "tools/commands/ToneOptions.h"
#include "tools/console/Text.h"
#include "tools/tone/CToneAnalysis.h"
#include "tools/wav/CWavReader.h"

#include <cmath>

namespace {

// The frequency measured from zero crossings may miss by a fraction of a crossing per file.
constexpr double kFrequencyTolerance = 0.005;
// A recording shorter than this fails without being analysed: at 192000 bytes a second that is
// less than 19200 bytes.
constexpr double kShortestSeconds = 0.1;

} // namespace

CCheckCommand::CCheckCommand() {
    m_syntax.name = L"check";
    m_syntax.operands = L"FILE.wav --tone HZ";
    m_syntax.summary = L"check that a recording holds a tone vacard played";
    // The play command takes the same declarations, so the options a tone was played with can be
    // repeated here unchanged.
    m_syntax.options = ToneOptionSpecs();
    // Exactly one operand, which is why Run takes Operands()[0] without a check.
    m_syntax.minOperands = 1;
    m_syntax.maxOperands = 1;
    m_syntax.details =
        L"Give the options the tone was played with. The recording must have the tone's format\n"
        L"and frequency, and from its first frame on every frame must follow the tone exactly:\n"
        L"a packet lost or repeated on the way shows as a gap. Fails (exit code 1) otherwise.";
}

// Reads what was played from the options, loads the whole recording into memory, then judges
// format, length, frequency and continuity. A wrong command line returns 2; a file that cannot be
// read and a recording that fails the check both return 1.
int CCheckCommand::Run(const CArguments& args, COutput& out) {
    CWaveFormat played;
    DWORD dwFrequency = 0;
    std::wstring problem;
    if (!args.Has(L"--tone")) {
        problem = L"--tone HZ is needed: the tone that was played";
    }
    // A problem already set skips ReadToneOptions, so its text survives and both cases share one
    // message.
    if (!problem.empty() || !ReadToneOptions(args, &played, &dwFrequency, &problem)) {
        out.Error(L"vacard check: " + problem + L". Try 'vacard check --help'.");
        return EXIT_USAGE;
    }
    const std::wstring& path = args.Operands()[0];
    CWavReader reader;
    if (!reader.Open(path, &problem)) {
        out.Error(L"vacard check: " + problem + L".");
        return EXIT_FAILED;
    }
    std::vector<BYTE> data(static_cast<size_t>(reader.DataBytes()));
    LONG cbRead = 0;
    // Advances by what Read delivered, which may be less than was asked for. Zero bytes before the
    // end counts as a failure, or the loop would never finish. An empty recording skips the loop
    // and is judged by its length below.
    for (size_t cbDone = 0; cbDone < data.size(); cbDone += static_cast<size_t>(cbRead)) {
        const size_t cbLeft = data.size() - cbDone;
        // Read counts in a LONG, so a request is capped at 1 MiB: 2.5 MiB left asks for 1 MiB
        // first.
        const LONG cbChunk = cbLeft < (1u << 20) ? static_cast<LONG>(cbLeft) : (1 << 20);
        if (FAILED(reader.Read(data.data() + cbDone, cbChunk, &cbRead)) || cbRead == 0) {
            out.Error(L"vacard check: " + reader.Problem() + L".");
            return EXIT_FAILED;
        }
    }
    const CWaveFormat& format = reader.Format();
    const double seconds = static_cast<double>(data.size()) / format.BytesPerSecond();
    out.Line(path + L": " + format.Describe() + Printf(L", %.2f s", seconds));
    bool bGood = true;
    // The format comes first because the analysis below is set up with the recording's format and
    // the tone's frequency, and a comparison means something only when the formats agree.
    if (format != played) {
        out.Line(L"  format:     differs from the tone's (" + played.Describe() + L")");
        bGood = false;
    } else if (seconds < kShortestSeconds) {
        out.Line(L"  length:     too short to judge");
        bGood = false;
    } else {
        out.Line(L"  format:     as played");
        CToneAnalysis analysis(format, dwFrequency);
        analysis.Analyse(data);
        const double measured = analysis.MeasuredFrequency();
        // The tolerance grows with the tone: for 1000 Hz it is 5 Hz, so 1004 Hz passes and 1006 Hz
        // is off.
        const bool bFrequency =
            std::fabs(measured - dwFrequency) <= kFrequencyTolerance * dwFrequency;
        out.Line(Printf(L"  frequency:  %.1f Hz (the tone: %lu Hz)%ls", measured,
                        static_cast<unsigned long>(dwFrequency), bFrequency ? L"" : L", off"));
        // Negative means no break; otherwise it is a frame index, and frame 72000 at 48000 frames
        // a second is shown as 1.500 s.
        const LONGLONG llBreak = analysis.FirstBreak();
        out.Line(llBreak < 0 ? std::wstring(L"  continuity: every frame follows the tone, no gap")
                             : Printf(L"  continuity: broken at %.3f s (frame %lld)",
                                      static_cast<double>(llBreak) / format.Rate(),
                                      static_cast<long long>(llBreak)));
        bGood = bFrequency && llBreak < 0;
    }
    out.Line(bGood ? L"Result: the recording is the tone." : L"Result: FAILED.");
    return bGood ? EXIT_DONE : EXIT_FAILED;
}
