/*
 * Turns the four format options into a CWaveFormat, with the default rate left to the caller. The
 * numbers are first checked against broad ranges, then the sample size against what integer or
 * float samples allow. The format is made, and the caller's copy written, only when all of them
 * pass.
 */
#include "tools/commands/FormatOptions.h"

namespace {

const wchar_t* const kFormatOptions[] = {L"--rate", L"--channels", L"--bits", L"--float"};

constexpr long kDefaultChannels = 2;

} // namespace

bool HasFormatOptions(const CArguments& args) {
    for (const wchar_t* name : kFormatOptions) {
        if (args.Has(name)) {
            return true;
        }
    }
    return false;
}

bool ReadFormatOptions(const CArguments& args, long lDefaultRate, CWaveFormat* pFormat,
                       std::wstring* pProblem) {
    long rate = lDefaultRate;
    long channels = kDefaultChannels;
    const bool bFloat = args.Has(L"--float");
    long bits = bFloat ? 32 : 16;
    if ((args.Has(L"--rate") && !args.WholeNumber(L"--rate", 1000, 768000, &rate, pProblem)) ||
        (args.Has(L"--channels") && !args.WholeNumber(L"--channels", 1, 64, &channels, pProblem)) ||
        (args.Has(L"--bits") && !args.WholeNumber(L"--bits", 8, 64, &bits, pProblem))) {
        return false;
    }
    // The range check above lets 12 through and this refuses it; 64 passes only with --float, and
    // 16 only without.
    const bool bBitsFit =
        bFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!bBitsFit) {
        *pProblem = bFloat ? L"--bits must be 32 or 64 with --float"
                           : L"--bits must be 8, 16, 24 or 32 (or 32 or 64 with --float)";
        return false;
    }
    *pFormat = CWaveFormat::Make(static_cast<DWORD>(rate), static_cast<WORD>(channels),
                                 static_cast<WORD>(bits), bFloat);
    return true;
}
