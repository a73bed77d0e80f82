// The tone's options as a command declares them, read into a wave format and a frequency.
#include "tools/commands/ToneOptions.h"

#include "tools/commands/FormatOptions.h"

namespace {

constexpr long kDefaultRate = 44100;

} // namespace

std::vector<OptionSyntax> ToneOptionSpecs() {
    return {
        {L"--tone", L"HZ", L"a sine tone of HZ hertz at -6 dBFS: whole, below half the rate"},
        {L"--rate", L"HZ", L"the tone's sample rate, 1000 to 768000 (default 44100)"},
        {L"--channels", L"N", L"the tone's channels, 1 to 64 (default 2)"},
        {L"--bits", L"N", L"bits per sample: 8, 16, 24 or 32 (default 16); 32 or 64 with --float"},
        {L"--float", L"", L"IEEE float samples (default 32 bits)"},
    };
}

// The frequency is written only when both steps succeed, whereas the format may already be filled
// in when the tone is refused.
bool ReadToneOptions(const CArguments& args, CWaveFormat* pFormat, DWORD* pdwFrequency,
                     std::wstring* pProblem) {
    long frequency = 0;
    // The format has to be read first, since the tone's upper limit comes from its rate: 44100 Hz
    // allows up to 22049 and 48001 Hz up to 24000, the largest whole numbers below half the rate.
    if (!ReadFormatOptions(args, kDefaultRate, pFormat, pProblem) ||
        !args.WholeNumber(L"--tone", 1, (static_cast<long>(pFormat->Rate()) - 1) / 2, &frequency,
                          pProblem)) {
        return false;
    }
    *pdwFrequency = static_cast<DWORD>(frequency);
    return true;
}
