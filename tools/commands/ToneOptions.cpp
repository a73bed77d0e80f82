// The tone's options as a command declares them, read into a wave format and a frequency.
#include "tools/commands/ToneOptions.h"

namespace {

// --tone is left out on purpose of the test: HasToneFormatOptions tells whether the format was
// described, with or without a tone.
const wchar_t* const kFormatOptions[] = {L"--rate", L"--channels", L"--bits", L"--float"};

// The help texts in ToneOptionSpecs state these defaults too, so change both together.
constexpr long kDefaultRate = 44100;
constexpr long kDefaultChannels = 2;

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

bool HasToneFormatOptions(const CArguments& args) {
    for (const wchar_t* name : kFormatOptions) {
        if (args.Has(name)) {
            return true;
        }
    }
    return false;
}

// Both results are written only after every check has passed; on false they keep their old values
// and pProblem holds the reason.
bool ReadToneOptions(const CArguments& args, CWaveFormat* pFormat, DWORD* pdwFrequency,
                     std::wstring* pProblem) {
    long rate = kDefaultRate;
    long channels = kDefaultChannels;
    const bool bFloat = args.Has(L"--float");
    long bits = bFloat ? 32 : 16;
    // An absent option keeps its default. The ranges also keep the later casts to DWORD and WORD
    // lossless. For --bits the range is only a first sieve: 20 passes here and is refused below.
    if ((args.Has(L"--rate") && !args.WholeNumber(L"--rate", 1000, 768000, &rate, pProblem)) ||
        (args.Has(L"--channels") && !args.WholeNumber(L"--channels", 1, 64, &channels, pProblem)) ||
        (args.Has(L"--bits") && !args.WholeNumber(L"--bits", 8, 64, &bits, pProblem))) {
        return false;
    }
    const bool bBitsFit =
        bFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!bBitsFit) {
        *pProblem = bFloat ? L"--bits must be 32 or 64 with --float"
                           : L"--bits must be 8, 16, 24 or 32 (or 32 or 64 with --float)";
        return false;
    }
    long frequency = 0;
    // Needs the final rate, so it comes after the options above. The limit stays strictly below
    // half the rate: 44100 allows up to 22049, and 44101 up to 22050.
    if (!args.WholeNumber(L"--tone", 1, (rate - 1) / 2, &frequency, pProblem)) {
        return false;
    }
    *pFormat = CWaveFormat::Make(static_cast<DWORD>(rate), static_cast<WORD>(channels),
                                 static_cast<WORD>(bits), bFloat);
    *pdwFrequency = static_cast<DWORD>(frequency);
    return true;
}
