// The options that describe a sample format, as the commands that make or record audio take
// them: --rate, --channels, --bits and --float.
#pragma once

#include "tools/commands/CArguments.h"
#include "convert/CWaveFormat.h"

// Whether any of them is given.
bool HasFormatOptions(const CArguments& args);
// The format they give, lDefaultRate and two channels where they are not given, 16 bits (32
// with --float): false, with the reason, for values no wave format has.
bool ReadFormatOptions(const CArguments& args, long lDefaultRate, CWaveFormat* pFormat,
                       std::wstring* pProblem);
