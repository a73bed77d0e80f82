// The options that describe a tone, shared by the commands that play one and check one:
// --tone HZ with --rate, --channels, --bits and --float.
#pragma once

#include "tools/commands/CArguments.h"
#include "convert/CWaveFormat.h"

#include <vector>

// The specs of --tone and of the format options (FormatOptions.h).
std::vector<OptionSyntax> ToneOptionSpecs();
// The tone's format and frequency: false, with the reason, for values that do not fit.
bool ReadToneOptions(const CArguments& args, CWaveFormat* pFormat, DWORD* pdwFrequency,
                     std::wstring* pProblem);
